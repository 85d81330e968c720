/*
 * Drives whole property sheets the way a user would and checks the order of notifications their
 * pages receive. A UiProgram runs PropertySheetA while the test finds the sheet's window, selects
 * tabs, clicks and types. The three pages share one dialog procedure and one template, and write
 * to a common log that each test clears before the steps it checks. One test covers a page that
 * refuses OK and then accepts it, the other a sheet that is cancelled, with pages handed over as
 * handles in the first and as plain structs in the second.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "ui_test_program.h"

namespace ui {
namespace {

using namespace automation;
using testing::UiProgram;

constexpr WORD kNameEdit = 201;

const DialogItemTemplate kPageItems[] = {
    {WC_EDITA, "", kNameEdit, WS_TABSTOP, 0, 10, 10, 80, 12},
};
// The caption style is there for the sheet to strip when it makes the page a child. The pages set
// no title of their own, so their tabs would read "Page".
const DialogTemplate kPage{WS_CHILD | WS_CAPTION, 0, 0, 0, 150, 80, "Page", "MS Sans Serif", 8, kPageItems,
                           std::size(kPageItems)};

std::vector<std::string> notifications;

// Each page logs what it is told; the second one refuses to apply while its
// name is empty, and then shows itself with the focus on the name.
INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  static const char* const kNames[] = {"first", "second", "third"};
  if (message == WM_INITDIALOG) {
    // The lParam of the page's struct is its index, 0 to 2, kept in DWLP_USER to pick its name for
    // the log.
    SetWindowLongPtrA(page, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEA*>(lParam)->lParam);
    return TRUE;
  }
  if (message != WM_NOTIFY) return FALSE;
  const auto* notify = reinterpret_cast<const PSHNOTIFY*>(lParam);
  const auto index = static_cast<std::size_t>(GetWindowLongPtrA(page, DWLP_USER));
  const char* code = notify->hdr.code == PSN_SETACTIVE    ? "set active"
                     : notify->hdr.code == PSN_KILLACTIVE ? "kill active"
                     : notify->hdr.code == PSN_APPLY      ? "apply"
                     : notify->hdr.code == PSN_RESET      ? "reset"
                                                          : "other";
  notifications.push_back(std::string(kNames[index]) + " " + code);
  LRESULT answer = PSNRET_NOERROR;
  if (notify->hdr.code == PSN_APPLY && index == 1 && GetWindowTextLengthA(GetDlgItem(page, kNameEdit)) == 0) {
    HWND sheet = GetParent(page);
    // This reaches the sheet while it is still inside Apply, so the switch of pages is logged
    // before the answer to PSN_APPLY is returned.
    SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
    SetFocus(GetDlgItem(page, kNameEdit));
    // The page has already brought itself to the front, so it asks the sheet not to change pages.
    answer = PSNRET_INVALID_NOCHANGEPAGE;
  }
  // The sheet reads the answer from DWLP_MSGRESULT; returning TRUE only marks the message as
  // handled.
  SetWindowLongPtrA(page, DWLP_MSGRESULT, answer);
  return TRUE;
}

class PropertySheetTest : public testing::UiTest {};

TEST_F(PropertySheetTest, PageThatRefusesToApplyStaysCurrentWithTheFocusOnItsField) {
  notifications.clear();
  INT_PTR result = -1;
  UiProgram program("sheet", [&] {
    // The third page is made apart, as another module would hand it over.
    PROPSHEETPAGEA pageData{sizeof(PROPSHEETPAGEA), PSP_DLGINDIRECT, nullptr, &kPage, nullptr, nullptr,
                            PageProc, 2, nullptr, nullptr};
    HPROPSHEETPAGE pages[3];
    for (LPARAM i = 0; i < 3; ++i) {
      // One struct serves for all three pages, because each CreatePropertySheetPageA call copies
      // it.
      pageData.lParam = i;
      pages[i] = CreatePropertySheetPageA(&pageData);
    }
    PROPSHEETHEADERA header{sizeof(PROPSHEETHEADERA), PSH_DEFAULT, nullptr, nullptr, nullptr, "Settings", 3, 0,
                            nullptr, pages, nullptr};
    result = PropertySheetA(&header);
    return 0;
  });
  HWND sheet = FindWindow({"Settings", "", "sheet", nullptr});
  ASSERT_NE(sheet, nullptr);
  HWND tabs = FindControl(sheet, ID_PROPSHEET_TAB);
  // Visiting the second tab makes its page, so it will be asked to apply even though the first is
  // current again. The third is never visited, so it is missing from both lists below.
  SelectItem(tabs, 1);
  SelectItem(tabs, 0);
  notifications.clear();

  Click(FindControl(sheet, IDOK));
  // OK first asks the current page, then has the made pages apply in order. The second page
  // refuses and selects itself, which sends the first a second "kill active" and the second its
  // "set active".
  EXPECT_EQ(notifications, (std::vector<std::string>{"first kill active", "first apply", "second apply",
                                                     "first kill active", "second set active"}));
  EXPECT_FALSE(program.Ended());
  EXPECT_EQ(SendMessageA(sheet, TCM_GETCURSEL, 0, 0), 1);
  HWND name = FindControl(reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)), kNameEdit);
  EXPECT_TRUE(HasFocus(name));

  Type(name, "x");
  notifications.clear();
  Click(FindControl(sheet, IDOK));
  // The second page is current now, so it is the one asked to be left; with a name of one
  // character it also accepts, and the sheet ends.
  EXPECT_EQ(notifications, (std::vector<std::string>{"second kill active", "first apply", "second apply"}));
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(result, 1);
}

TEST_F(PropertySheetTest, CancelResetsEveryPageMadeAndEndsWithZero) {
  notifications.clear();
  INT_PTR result = -1;
  UiProgram program("sheet", [&] {
    PROPSHEETPAGEA pages[3];
    for (LPARAM i = 0; i < 3; ++i) {
      pages[i] = PROPSHEETPAGEA{sizeof(PROPSHEETPAGEA), PSP_DLGINDIRECT, nullptr, &kPage, nullptr, nullptr,
                                PageProc, i, nullptr, nullptr};
    }
    // The last number in this row, 2, is the start page, so the third page is the only one ever
    // made.
    PROPSHEETHEADERA header{sizeof(PROPSHEETHEADERA), PSH_PROPSHEETPAGE, nullptr, nullptr, nullptr, "Settings", 3, 2,
                            pages, nullptr, nullptr};
    result = PropertySheetA(&header);
    return 0;
  });
  HWND sheet = FindWindow({"Settings", "", "", nullptr});
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(SendMessageA(sheet, TCM_GETCURSEL, 0, 0), 2);
  // Escape acts as Cancel even with the focus on OK. Cancel does not ask the current page first,
  // so no "kill active" is logged.
  PressKey(FindControl(sheet, IDOK), VK_ESCAPE);
  EXPECT_EQ(notifications, (std::vector<std::string>{"third set active", "third reset"}));
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace ui
