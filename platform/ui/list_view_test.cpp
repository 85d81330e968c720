/*
 * Drives a list view through window messages, as a program would, and reads the outcome back
 * through the automation calls. Each test starts with a fresh two-column list without rows, four
 * rows high, so the expected scroll positions follow from that height.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/automation.h"
#include "ui/controls.h"

namespace ui {
namespace {

// Adds a row in two steps, since inserting sets only the first column. `index` must not exceed the
// present row count: the insertion would move a larger one to the end, but the second message
// would refuse it.
void AddRow(HWND list, int index, const std::string& time, const std::string& data) {
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.pszText = const_cast<char*>(time.c_str());
  SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  item.iSubItem = 1;
  item.pszText = const_cast<char*>(data.c_str());
  SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// The list is the test thread's own window: calls on it run at once.
class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The header takes 18 pixels and each row 16, which makes a page of exactly four rows.
    list_ = CreateWindowExA(0, WC_LISTVIEWA, "", LVS_REPORT | WS_VISIBLE, 0, 0, 300, 18 + 4 * 16, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(list_, nullptr);
    for (const char* title : {"Time", "Data"}) {
      LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH, 0, 50, const_cast<char*>(title), 0, 0};
      // Position 9 lies past the end, so the columns are appended in the order of the titles.
      SendMessageA(list_, LVM_INSERTCOLUMNA, 9, reinterpret_cast<LPARAM>(&column));
    }
  }
  void TearDown() override { DestroyWindow(list_); }
  HWND list_ = nullptr;
};

TEST_F(ListViewTest, TrimmedWithRedrawLockedRepaintsOnceAndKeepsTheNewestRows) {
  for (int i = 0; i < 10; ++i) AddRow(list_, i, "t" + std::to_string(i), "line " + std::to_string(i));
  SendMessageA(list_, LVM_ENSUREVISIBLE, 9, FALSE);
  // Row 9 at the bottom of a four-row page puts row 6 at the top.
  EXPECT_EQ(automation::ListViewTopIndexOf(list_), 6);

  // Filling and scrolling have noted repaints already, so only the difference from here on is
  // checked.
  const int before = automation::RepaintsOf(list_);
  SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
  // Row 0 is deleted each time, as the rest move up: t0 to t4 go and t5 becomes the first.
  for (int i = 0; i < 5; ++i) SendMessageA(list_, LVM_DELETEITEM, 0, 0);
  SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
  EXPECT_EQ(automation::RepaintsOf(list_) - before, 1);

  const auto rows = automation::ListViewRowsOf(list_);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.front(), (std::vector<std::string>{"t5", "line 5"}));
  EXPECT_EQ(rows.back(), (std::vector<std::string>{"t9", "line 9"}));
  EXPECT_EQ(automation::ListViewColumnWidthsOf(list_), (std::vector<int>{50, 50}));
}

TEST_F(ListViewTest, ItemOutsideTheListIsRefused) {
  LVITEMA item{};
  item.iSubItem = 1;
  item.pszText = const_cast<char*>("x");
  EXPECT_EQ(SendMessageA(list_, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&item)), FALSE);
  EXPECT_EQ(SendMessageA(list_, LVM_DELETEITEM, 3, 0), FALSE);
  // The buffer starts with a known text, so the last check shows that a refused read writes
  // nothing into it.
  char buffer[8] = "keep";
  item.pszText = buffer;
  item.cchTextMax = sizeof buffer;
  EXPECT_EQ(SendMessageA(list_, LVM_GETITEMTEXTA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item)), 0);
  EXPECT_STREQ(buffer, "keep");
}

}  // namespace
}  // namespace ui
