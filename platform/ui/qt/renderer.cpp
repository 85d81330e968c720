// Model windows as Qt widgets, and the model's state brought into them.
#include "ui_qt/renderer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "draw_list_widget.h"
#include "ui/automation.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "user_input.h"

namespace ui::qt {
namespace {

constexpr char kHandleProperty[] = "sorvantWindow";
constexpr char kCommandProperty[] = "sorvantCommand";
// The widget that stands for the window's client area, below its menu bar.
constexpr char kClientName[] = "client";

enum class Kind { PushButton, CheckBox, RadioButton, GroupBox, Label, OwnerDrawn, LineEdit, TextEdit, ComboBox,
                  ListBox, ListView, Spin, Tabs, Page, None };

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)); }

Kind KindOf(HWND window) {
  const std::string name = ClassOf(window);
  const DWORD style = StyleOf(window);
  if (name == WC_BUTTONA) {
    switch (style & 0xF) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
        return Kind::CheckBox;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        return Kind::RadioButton;
      case BS_GROUPBOX:
        return Kind::GroupBox;
      case BS_OWNERDRAW:
        return Kind::OwnerDrawn;
      default:
        return Kind::PushButton;
    }
  }
  if (name == WC_STATICA) return (style & 0x1F) == SS_OWNERDRAW ? Kind::OwnerDrawn : Kind::Label;
  if (name == WC_EDITA) return (style & ES_MULTILINE) != 0 ? Kind::TextEdit : Kind::LineEdit;
  if (name == WC_COMBOBOXA) return Kind::ComboBox;
  if (name == WC_LISTBOXA) return Kind::ListBox;
  if (name == WC_LISTVIEWA) return Kind::ListView;
  if (name == UPDOWN_CLASSA) return Kind::Spin;
  if (name == WC_TABCONTROLA) return Kind::Tabs;
  if (name == WC_DIALOG) return Kind::Page;
  return Kind::None;
}

std::vector<HWND> ChildrenOf(HWND window) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

// The child's rectangle in its parent's client area.
QRect PlaceOf(HWND child, HWND parent) {
  RECT rect{};
  GetWindowRect(child, &rect);
  POINT origin{0, 0};
  ClientToScreen(parent, &origin);
  return QRect(rect.left - origin.x, rect.top - origin.y, rect.right - rect.left, rect.bottom - rect.top);
}

HWND HandleOf(const QObject* widget) {
  return reinterpret_cast<HWND>(widget->property(kHandleProperty).value<qulonglong>());
}

void Post(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  PostMessageA(window, message, wParam, lParam);
}

// Keys typed into a text field go to the model's edit as the keyboard's
// messages; the field shows the model's text on the next update.
class KeyForwarder : public QObject {
 public:
  explicit KeyForwarder(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    HWND edit = HandleOf(watched);
    switch (key->key()) {
      case Qt::Key_Backspace:
        Post(edit, WM_CHAR, VK_BACK);
        return true;
      case Qt::Key_Delete:
        Post(edit, WM_KEYDOWN, VK_DELETE);
        return true;
      case Qt::Key_Home:
        Post(edit, WM_KEYDOWN, VK_HOME);
        return true;
      case Qt::Key_End:
        Post(edit, WM_KEYDOWN, VK_END);
        return true;
      case Qt::Key_Tab:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
        return false;
      default:
        break;
    }
    const QByteArray text = key->text().toLatin1();
    for (char c : text) Post(edit, WM_CHAR, static_cast<unsigned char>(c));
    return !text.isEmpty();
  }
};

class ModelDialog : public QDialog {
 public:
  explicit ModelDialog(HWND window) : window_(window) {}

 protected:
  // Escape and the close box go to the model, which decides.
  void reject() override { Post(window_, WM_CLOSE); }
  void closeEvent(QCloseEvent* event) override {
    Post(window_, WM_CLOSE);
    event->ignore();
  }

 private:
  HWND window_;
};

QWidget* SpinArrows(HWND spin, QWidget* parent) {
  auto* arrows = new QWidget(parent);
  auto* layout = new QHBoxLayout(arrows);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int delta : {1, -1}) {
    auto* button = new QToolButton(arrows);
    button->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
    button->setObjectName(delta > 0 ? "up" : "down");
    QObject::connect(button, &QToolButton::clicked,
                     [spin, delta] { Post(spin, kUserSpin, static_cast<WPARAM>(static_cast<LONG_PTR>(delta))); });
    layout->addWidget(button);
  }
  return arrows;
}

void RenderChildren(HWND window, QWidget* container);

QWidget* RenderControl(HWND control, QWidget* parent) {
  QWidget* widget = nullptr;
  switch (KindOf(control)) {
    case Kind::PushButton:
    case Kind::CheckBox:
    case Kind::RadioButton: {
      QAbstractButton* button = KindOf(control) == Kind::PushButton  ? static_cast<QAbstractButton*>(new QPushButton(parent))
                                : KindOf(control) == Kind::CheckBox ? static_cast<QAbstractButton*>(new QCheckBox(parent))
                                                                    : new QRadioButton(parent);
      button->setAutoExclusive(false);
      if (auto* push = qobject_cast<QPushButton*>(button)) push->setDefault((StyleOf(control) & 0xF) == BS_DEFPUSHBUTTON);
      QObject::connect(button, &QAbstractButton::clicked, [control] { Post(control, BM_CLICK); });
      widget = button;
      break;
    }
    case Kind::GroupBox:
      widget = new QGroupBox(parent);
      break;
    case Kind::Label:
      widget = new QLabel(parent);
      break;
    case Kind::OwnerDrawn:
      widget = new DrawListWidget(control, parent);
      break;
    case Kind::LineEdit:
    case Kind::TextEdit: {
      widget = KindOf(control) == Kind::LineEdit ? static_cast<QWidget*>(new QLineEdit(parent)) : new QPlainTextEdit(parent);
      widget->installEventFilter(new KeyForwarder(widget));
      break;
    }
    case Kind::ComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setEditable((StyleOf(control) & 0x3) == CBS_DROPDOWN);
      QObject::connect(combo, &QComboBox::activated, [control](int index) {
        Post(control, kUserSelectItem, static_cast<WPARAM>(index));
      });
      widget = combo;
      break;
    }
    case Kind::ListBox: {
      auto* list = new QListWidget(parent);
      QObject::connect(list, &QListWidget::currentRowChanged, [control](int row) {
        if (row >= 0) Post(control, kUserSelectItem, static_cast<WPARAM>(row));
      });
      widget = list;
      break;
    }
    case Kind::ListView: {
      auto* tree = new QTreeWidget(parent);
      tree->setRootIsDecorated(false);
      widget = tree;
      break;
    }
    case Kind::Spin:
      widget = SpinArrows(control, parent);
      break;
    case Kind::Tabs: {
      auto* tabs = new QTabBar(parent);
      QObject::connect(tabs, &QTabBar::tabBarClicked, [control](int index) {
        if (index >= 0) Post(control, kUserSelectItem, static_cast<WPARAM>(index));
      });
      widget = tabs;
      break;
    }
    case Kind::Page:
      widget = new QWidget(parent);
      RenderChildren(control, widget);
      break;
    case Kind::None:
      return nullptr;
  }
  widget->setObjectName(QString::number(GetDlgCtrlID(control)));
  widget->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<qulonglong>(control)));
  widget->setGeometry(PlaceOf(control, GetParent(control)));
  return widget;
}

void RenderChildren(HWND window, QWidget* container) {
  for (HWND child : ChildrenOf(window)) RenderControl(child, container);
}

void SetItems(QComboBox* combo, const QStringList& items) {
  QStringList current;
  for (int i = 0; i < combo->count(); ++i) current << combo->itemText(i);
  if (current == items) return;
  combo->clear();
  combo->addItems(items);
}

QStringList ItemsOf(HWND control) {
  QStringList items;
  for (const std::string& item : automation::ItemsOf(control)) items << FromAnsi(item);
  return items;
}

// The page windows of a sheet, in tab order.
std::vector<HWND> PagesOf(HWND sheet) {
  std::vector<HWND> pages;
  for (HWND child : ChildrenOf(sheet)) {
    if (KindOf(child) == Kind::Page) pages.push_back(child);
  }
  return pages;
}

// An icon or bitmap static.
bool ShowsImage(HWND control) {
  const DWORD type = StyleOf(control) & SS_TYPEMASK;
  return ClassOf(control) == WC_STATICA && (type == SS_ICON || type == SS_BITMAP);
}

void SyncControl(QWidget* widget, HWND control) {
  const QString text = FromAnsi(automation::TextOf(control));
  widget->setEnabled(automation::IsEnabled(control));
  widget->setVisible(automation::IsVisible(control));
  widget->setToolTip(FromAnsi(automation::ToolTipTextOf(control)));
  widget->setGeometry(PlaceOf(control, GetParent(control)));
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
    button->setCheckable(KindOf(control) != Kind::PushButton);
    button->setChecked(automation::IsChecked(control));
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    const BitmapData* image =
        ShowsImage(control) ? FindBitmap(reinterpret_cast<std::uintptr_t>(automation::ImageOf(control))) : nullptr;
    if (image != nullptr) {
      label->setPixmap(QPixmap::fromImage(ImageOf(*image)));
    } else {
      label->setText(text);
    }
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    if (line->text() != text) line->setText(text);
    line->setReadOnly((StyleOf(control) & ES_READONLY) != 0);
  } else if (auto* area = qobject_cast<QPlainTextEdit*>(widget)) {
    if (area->toPlainText() != text) area->setPlainText(text);
    area->setReadOnly((StyleOf(control) & ES_READONLY) != 0);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    const QSignalBlocker quiet(combo);
    SetItems(combo, ItemsOf(control));
    combo->setCurrentIndex(automation::SelectionOf(control));
    if (combo->isEditable()) combo->setEditText(text);
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(ItemsOf(control));
    list->setCurrentRow(automation::SelectionOf(control));
  } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
    const std::vector<int> widths = automation::ListViewColumnWidthsOf(control);
    tree->setColumnCount(static_cast<int>(widths.size()));
    for (std::size_t i = 0; i < widths.size(); ++i) tree->setColumnWidth(static_cast<int>(i), widths[i]);
    tree->clear();
    for (const std::vector<std::string>& row : automation::ListViewRowsOf(control)) {
      QStringList cells;
      for (const std::string& cell : row) cells << FromAnsi(cell);
      tree->addTopLevelItem(new QTreeWidgetItem(cells));
    }
  } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
    const QSignalBlocker quiet(tabs);
    const int count = static_cast<int>(SendMessageA(control, TCM_GETITEMCOUNT, 0, 0));
    while (tabs->count() > count) tabs->removeTab(tabs->count() - 1);
    for (int i = 0; i < count; ++i) {
      char title[128] = {};
      TCITEMA item{TCIF_TEXT, 0, 0, title, sizeof title, 0, 0};
      SendMessageA(control, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      if (i < tabs->count()) {
        tabs->setTabText(i, FromAnsi(title));
      } else {
        tabs->addTab(FromAnsi(title));
      }
    }
    tabs->setCurrentIndex(static_cast<int>(SendMessageA(control, TCM_GETCURSEL, 0, 0)));
  } else if (auto* drawn = dynamic_cast<DrawListWidget*>(widget)) {
    drawn->update();
  }
}

// The items of a menu as actions and submenus of a menu bar or menu; a
// chosen command goes to the window as WM_COMMAND, as from its menu.
template <typename QtMenu>
void AddMenuItems(QtMenu* target, HMENU menu, HWND window) {
  const int count = GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    const UINT flags = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
    if ((flags & MF_SEPARATOR) != 0) {
      target->addSeparator();
      continue;
    }
    char text[256] = {};
    GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
    if ((flags & MF_POPUP) != 0) {
      AddMenuItems(target->addMenu(FromAnsi(text)), GetSubMenu(menu, position), window);
      continue;
    }
    const UINT command = GetMenuItemID(menu, position);
    QAction* action = target->addAction(FromAnsi(text));
    action->setObjectName(QString::number(command));
    action->setProperty(kCommandProperty, command);
    QObject::connect(action, &QAction::triggered,
                     [window, command] { Post(window, WM_COMMAND, MAKEWPARAM(command, 0), 0); });
  }
}

// Check marks and grey states of the menu's commands.
void SyncMenu(QWidget* rendered, HWND window) {
  HMENU menu = GetMenu(window);
  for (QAction* action : rendered->findChildren<QAction*>()) {
    const QVariant command = action->property(kCommandProperty);
    if (!command.isValid() || menu == nullptr) continue;
    const UINT flags = GetMenuState(menu, command.toUInt(), MF_BYCOMMAND);
    if (flags == static_cast<UINT>(-1)) continue;
    action->setCheckable((flags & MF_CHECKED) != 0);
    action->setChecked((flags & MF_CHECKED) != 0);
    action->setEnabled((flags & (MF_GRAYED | MF_DISABLED)) == 0);
  }
}

QWidget* ClientOf(QWidget* rendered) { return rendered->findChild<QWidget*>(kClientName, Qt::FindDirectChildrenOnly); }

}  // namespace

std::unique_ptr<QWidget> RenderWindow(HWND window) {
  auto dialog = std::make_unique<ModelDialog>(window);
  dialog->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<qulonglong>(window)));
  int menuHeight = 0;
  if (HMENU menu = GetMenu(window); menu != nullptr) {
    auto* bar = new QMenuBar(dialog.get());
    AddMenuItems(bar, menu, window);
    menuHeight = bar->sizeHint().height();
  }
  auto* client = new QWidget(dialog.get());
  client->setObjectName(kClientName);
  client->move(0, menuHeight);
  RenderChildren(window, client);
  SyncWindow(dialog.get(), window);
  return dialog;
}

void SyncWindow(QWidget* rendered, HWND window) {
  rendered->setWindowTitle(FromAnsi(automation::TextOf(window)));
  RECT area{};
  GetClientRect(window, &area);
  QWidget* client = ClientOf(rendered);
  client->resize(area.right, area.bottom);
  if (auto* bar = rendered->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) {
    bar->setGeometry(0, 0, area.right, client->y());
  }
  rendered->resize(area.right, client->y() + area.bottom);
  SyncMenu(rendered, window);
  // Pages made after the first rendering (a sheet's later pages) join now.
  for (HWND page : PagesOf(window)) {
    bool rendered_page = false;
    for (QObject* child : client->children()) rendered_page = rendered_page || HandleOf(child) == page;
    if (!rendered_page) RenderControl(page, client);
  }
  for (QWidget* widget : rendered->findChildren<QWidget*>()) {
    HWND control = HandleOf(widget);
    if (control == nullptr) continue;
    if (!IsWindow(control)) {
      widget->hide();
      continue;
    }
    SyncControl(widget, control);
  }
}

}  // namespace ui::qt
