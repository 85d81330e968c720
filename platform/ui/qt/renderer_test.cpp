// A test dialog with one control of each kind rendered offscreen: the
// picture is not blank, the widget tree holds every control with its kind
// and text, and a click on a rendered button reaches the program.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTabBar>
#include <QToolButton>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "testsupport/row_name.h"
#include "testsupport/temp_dir.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/gdi.h"
#include "ui/resources.h"
#include "ui_qt/renderer.h"
#include "ui_test_program.h"

namespace ui {
namespace {

using namespace automation;
using testing::UiProgram;

const DialogItemTemplate kItems[] = {
    {WC_STATICA, "Stra\xDF" "e:", 100, 0, 0, 7, 7, 40, 8},
    {WC_EDITA, "12", 101, ES_NUMBER | WS_TABSTOP | WS_BORDER, 0, 50, 5, 40, 12},
    {WC_EDITA, "two\r\nlines", 102, ES_MULTILINE | WS_TABSTOP | WS_BORDER, 0, 100, 5, 60, 24},
    {WC_BUTTONA, "Layer 1 Messages", 103, BS_AUTOCHECKBOX | WS_TABSTOP, 0, 7, 34, 80, 10},
    {WC_BUTTONA, "Layer 3", 104, BS_GROUPBOX, 0, 7, 46, 90, 40},
    {WC_BUTTONA, "Small", 105, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 12, 56, 60, 10},
    {WC_BUTTONA, "Extended", 106, BS_AUTORADIOBUTTON, 0, 12, 68, 60, 10},
    {WC_COMBOBOXA, "", 107, CBS_DROPDOWNLIST | WS_GROUP | WS_TABSTOP, 0, 100, 34, 60, 60},
    {WC_LISTBOXA, "", 108, WS_TABSTOP | WS_BORDER, 0, 100, 50, 60, 36},
    {WC_LISTVIEWA, "", 109, LVS_REPORT | WS_BORDER, 0, 7, 90, 150, 40},
    {UPDOWN_CLASSA, "", 110, 0, 0, 165, 5, 10, 14},
    {WC_STATICA, "", 111, SS_OWNERDRAW, 0, 165, 34, 20, 20},
    {WC_BUTTONA, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 60, 136, 50, 14},
    {WC_BUTTONA, "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 0, 115, 136, 50, 14},
};
const DialogTemplate kDialog{DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 190, 156, "Rendered",
                             "MS Sans Serif", 8, kItems, std::size(kItems)};

std::vector<std::string> commands;

INT_PTR CALLBACK RenderedProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      for (const char* text : {"Alpha", "Beta"}) {
        SendDlgItemMessageA(dialog, 107, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendDlgItemMessageA(dialog, 108, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      }
      SendDlgItemMessageA(dialog, 107, CB_SETCURSEL, 1, 0);
      LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH, 0, 60, const_cast<char*>("Time"), 0, 0};
      SendDlgItemMessageA(dialog, 109, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
      LVITEMA item{};
      item.mask = LVIF_TEXT;
      item.pszText = const_cast<char*>("14:30:05");
      SendDlgItemMessageA(dialog, 109, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
      CheckDlgButton(dialog, 103, BST_CHECKED);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(item->hDC, &item->rcItem, red);
      DeleteObject(reinterpret_cast<HGDIOBJ>(red));
      return TRUE;
    }
    case WM_COMMAND:
      commands.push_back(std::to_string(LOWORD(wParam)) + (HIWORD(wParam) == BN_CLICKED ? " BN_CLICKED" : " other"));
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

class RendererTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    static int argc = 1;
    static char name[] = "renderer_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) application_ = std::make_unique<QApplication>(argc, argv);
    commands.clear();
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
  }
  std::unique_ptr<QApplication> application_;
};

// The Qt class each control kind becomes.
const char* WidgetClassOf(const DialogItemTemplate& item) {
  const std::string name = item.className;
  if (name == WC_STATICA) return (item.style & 0x1F) == SS_OWNERDRAW ? "QWidget" : "QLabel";
  if (name == WC_EDITA) return (item.style & ES_MULTILINE) != 0 ? "QPlainTextEdit" : "QLineEdit";
  if (name == WC_COMBOBOXA) return "QComboBox";
  if (name == WC_LISTBOXA) return "QListWidget";
  if (name == WC_LISTVIEWA) return "QTreeWidget";
  if (name == UPDOWN_CLASSA) return "QWidget";
  switch (item.style & 0xF) {
    case BS_AUTOCHECKBOX:
      return "QCheckBox";
    case BS_AUTORADIOBUTTON:
      return "QRadioButton";
    case BS_GROUPBOX:
      return "QGroupBox";
    default:
      return "QPushButton";
  }
}

QString ShownText(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
  if (widget->inherits("QGroupBox")) return widget->property("title").toString();
  if (widget->inherits("QPlainTextEdit")) return widget->property("plainText").toString();
  return {};
}

TEST_F(RendererTest, DialogRendersEveryControlWithItsKindAndTextAndTakesAClick) {
  UiProgram program("rendered", [] {
    return static_cast<int>(DialogBoxIndirectParamA(nullptr, &kDialog, nullptr, RenderedProc, 0));
  });
  HWND dialog = FindWindow({"Rendered", "", "rendered", nullptr});
  ASSERT_NE(dialog, nullptr);
  Paint(FindControl(dialog, 111));
  std::unique_ptr<QWidget> rendered = qt::RenderWindow(dialog);
  EXPECT_EQ(rendered->windowTitle(), "Rendered");

  for (const DialogItemTemplate& item : kItems) {
    auto* widget = rendered->findChild<QWidget*>(QString::number(item.id));
    ASSERT_NE(widget, nullptr) << "no widget for control " << item.id;
    EXPECT_STREQ(widget->metaObject()->className(), WidgetClassOf(item)) << "control " << item.id;
    const std::string expected = item.style & ES_MULTILINE && std::string(item.className) == WC_EDITA
                                     ? "two\nlines"
                                     : item.text;
    if (std::string(WidgetClassOf(item)) != "QWidget" && std::string(item.className) != WC_COMBOBOXA &&
        std::string(item.className) != WC_LISTBOXA && std::string(item.className) != WC_LISTVIEWA) {
      EXPECT_EQ(ShownText(widget).toStdString(), qt::FromAnsi(expected).toStdString()) << "control " << item.id;
    }
  }
  EXPECT_EQ(rendered->findChild<QComboBox*>("107")->currentText(), "Beta");
  EXPECT_TRUE(rendered->findChild<QAbstractButton*>("103")->isChecked());
  EXPECT_EQ(rendered->findChild<QLabel*>("100")->text(), QString::fromUtf8("Stra\u00DFe:"));
  EXPECT_EQ(rendered->findChild<QWidget*>("110")->findChildren<QToolButton*>().size(), 2);

  testsupport::TempDir directory;
  const std::string path = directory.File("rendered.png");
  const QImage image = rendered->grab().toImage();
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 2U) << "the picture in " << path << " is of one colour";
  const QRect drawn = rendered->findChild<QWidget*>("111")->geometry();
  EXPECT_EQ(image.pixel(drawn.center()), qRgb(255, 0, 0)) << "the owner-drawn control's draw list is painted";

  rendered->findChild<QAbstractButton*>("1")->click();
  Settle();
  // The focus leaves the first field on the way (its own notifications).
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "1 BN_CLICKED");
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(program.ExitCode(), IDOK);
}

const DialogItemTemplate kPageItems[] = {{WC_EDITA, "", 1001, WS_TABSTOP | WS_BORDER, 0, 7, 7, 80, 12}};
const DialogTemplate kGeneralPage{WS_CHILD | WS_CAPTION, 0, 0, 0, 150, 60, "General", "MS Sans Serif", 8, kPageItems, 1};
const DialogTemplate kLinePage{WS_CHILD | WS_CAPTION, 0, 0, 0, 150, 60, "Line", "MS Sans Serif", 8, kPageItems, 1};

INT_PTR CALLBACK PlainPageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST_F(RendererTest, SheetRendersItsTabsAndTheShownPage) {
  UiProgram program("sheet", [] {
    const PROPSHEETPAGEA pages[] = {
        {sizeof(PROPSHEETPAGEA), PSP_DLGINDIRECT, nullptr, &kGeneralPage, nullptr, nullptr, PlainPageProc, 0, nullptr,
         nullptr},
        {sizeof(PROPSHEETPAGEA), PSP_DLGINDIRECT, nullptr, &kLinePage, nullptr, nullptr, PlainPageProc, 0, nullptr,
         nullptr}};
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.pszCaption = "Board";
    header.nPages = 2;
    header.nStartPage = 1;
    header.ppsp = pages;
    return static_cast<int>(PropertySheetA(&header));
  });
  HWND sheet = FindWindow({"Board", "", "sheet", nullptr});
  ASSERT_NE(sheet, nullptr);
  std::unique_ptr<QWidget> rendered = qt::RenderWindow(sheet);
  auto* tabs = rendered->findChild<QTabBar*>(QString::number(ID_PROPSHEET_TAB));
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "General");
  EXPECT_EQ(tabs->tabText(1), "Line");
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_NE(rendered->findChild<QLineEdit*>("1001"), nullptr);
  EXPECT_NE(rendered->findChild<QAbstractButton*>(QString::number(IDOK)), nullptr);
  Click(FindControl(sheet, IDCANCEL));
  EXPECT_TRUE(program.Ended());
}

const DialogItemTemplate kMenuItems[] = {
    {WC_STATICA, "#108", 112, SS_ICON, 0, 7, 7, 20, 20},
    {WC_BUTTONA, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 40, 10, 50, 14},
};
const DialogTemplate kMenuDialog{DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 100, 40, "Decoded",
                                 "MS Sans Serif", 8, kMenuItems, std::size(kMenuItems)};
constexpr UINT kLayer1Command = 32768;
HWND menuDialogTip = nullptr;

// The window's menu from the DLL's resources, a tip over OK; a menu command
// checks its item.
INT_PTR CALLBACK MenuDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetMenu(dialog, LoadMenuA(GetModuleHandleA("UiResourceDll.dll"), MAKEINTRESOURCE(201)));
      HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP, 0, 0, 0, 0, dialog, nullptr, nullptr, nullptr);
      menuDialogTip = tip;
      TOOLINFOA tool{};
      tool.cbSize = sizeof tool;
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = dialog;
      tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, IDOK));
      tool.lpszText = const_cast<char*>("Closes the monitor");
      SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
      return TRUE;
    }
    case WM_COMMAND:
      commands.push_back(std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)) + " " +
                         std::to_string(lParam == 0));
      if (LOWORD(wParam) == kLayer1Command) CheckMenuItem(GetMenu(dialog), kLayer1Command, MF_CHECKED);
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, IDOK);
      return TRUE;
    default:
      return FALSE;
  }
}

int RunMenuDialog() {
  HINSTANCE dll = LoadLibraryA("UiResourceDll.dll");
  return static_cast<int>(DialogBoxIndirectParamA(dll, &kMenuDialog, nullptr, MenuDialogProc, 0));
}

QAction* ActionOf(QWidget* rendered, UINT command) { return rendered->findChild<QAction*>(QString::number(command)); }

TEST_F(RendererTest, MenuBarShowsTheWindowsMenuAndAChosenCommandReachesTheProgram) {
  UiProgram program("menu", RunMenuDialog);
  HWND dialog = FindWindow({"Decoded", "", "menu", nullptr});
  ASSERT_NE(dialog, nullptr);
  std::unique_ptr<QWidget> rendered = qt::RenderWindow(dialog);
  auto* bar = rendered->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 1);
  EXPECT_EQ(bar->actions()[0]->text(), "&Decode");
  QMenu* decode = bar->actions()[0]->menu();
  ASSERT_NE(decode, nullptr);
  QStringList texts;
  for (QAction* action : decode->actions()) texts << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(texts, QStringList({"Layer &1 messages", "Layer &3 messages", "-", "&Exit"}));
  ASSERT_NE(ActionOf(rendered.get(), 32774), nullptr) << "the popup's items";
  EXPECT_TRUE(ActionOf(rendered.get(), 32774)->isChecked());
  EXPECT_FALSE(ActionOf(rendered.get(), 32775)->isChecked());
  EXPECT_FALSE(ActionOf(rendered.get(), 2)->isEnabled()) << "a grey item cannot be chosen";
  // The controls lie below the bar, in the client area.
  auto* ok = rendered->findChild<QWidget*>("1");
  EXPECT_GE(ok->mapTo(rendered.get(), QPoint(0, 0)).y(), bar->height());

  ActionOf(rendered.get(), kLayer1Command)->trigger();
  Settle();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), std::to_string(kLayer1Command) + " 0 1") << "WM_COMMAND as from a menu";
  qt::SyncWindow(rendered.get(), dialog);
  EXPECT_TRUE(ActionOf(rendered.get(), kLayer1Command)->isChecked()) << "the program's check mark shows";

  rendered->findChild<QAbstractButton*>("1")->click();
  Settle();
  EXPECT_TRUE(program.Ended());
}

TEST_F(RendererTest, IconStaticShowsItsIconAndTheControlsTipComesFromTheActiveToolTip) {
  UiProgram program("tips", RunMenuDialog);
  HWND dialog = FindWindow({"Decoded", "", "tips", nullptr});
  ASSERT_NE(dialog, nullptr);
  std::unique_ptr<QWidget> rendered = qt::RenderWindow(dialog);
  auto* icon = rendered->findChild<QLabel*>("112");
  ASSERT_NE(icon, nullptr);
  const QPixmap shown = icon->pixmap();
  ASSERT_FALSE(shown.isNull()) << "the icon named by the template is shown";
  std::set<QRgb> colours;
  const QImage image = shown.toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  EXPECT_EQ(shown.size(), QSize(32, 32)) << "the icon's 32 by 32 picture";
  EXPECT_GE(colours.size(), 2U) << "the icon is not blank";
  EXPECT_EQ(rendered->findChild<QWidget*>("1")->toolTip(), "Closes the monitor");
  EXPECT_TRUE(rendered->findChild<QWidget*>("112")->toolTip().isEmpty());

  ASSERT_NE(menuDialogTip, nullptr);
  SendMessageA(menuDialogTip, TTM_ACTIVATE, FALSE, 0);
  qt::SyncWindow(rendered.get(), dialog);
  EXPECT_TRUE(rendered->findChild<QWidget*>("1")->toolTip().isEmpty()) << "an inactive tooltip shows nothing";

  rendered->findChild<QAbstractButton*>("1")->click();
  Settle();
  EXPECT_TRUE(program.Ended());
}

}  // namespace
}  // namespace ui
