// A test program's dialog with one control of each kind, driven as a user
// would: each row acts, then reads what the program received and the state
// the controls are in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport/row_name.h"
#include "ui/dialogs.h"
#include "ui_test_program.h"

namespace ui {
namespace {

using namespace automation;
using testing::UiProgram;

// The edits must keep the lowest ids, since CommandName takes every id up to kFilteredEdit for an
// edit. The expected notifications below spell some ids as digits, so a changed value must be
// changed there too.
enum : WORD {
  kNumberEdit = 101,
  kLimitedEdit = 102,
  kFilteredEdit = 103,
  kSortedCombo = 104,
  kPlainCombo = 105,
  kNoSelectionList = 106,
  kCheckBox = 107,
  kRadioFirst = 108,
  kRadioSecond = 109,
  kRadioThird = 110,
  kDisablingButton = 111,
  kNextButton = 112,
  kSpin = 113,
  kList = 114,
};

// The order matters: it is the tab order and it bounds the radio group. WS_GROUP on "One" and on
// "Disable me" encloses exactly the three radio buttons, and "Next" directly follows "Disable me"
// so that it inherits the focus.
const DialogItemTemplate kItems[] = {
    {WC_EDITA, "", kNumberEdit, ES_NUMBER | WS_TABSTOP, 0, 10, 10, 60, 12},
    {WC_EDITA, "", kLimitedEdit, WS_TABSTOP, 0, 10, 26, 60, 12},
    {WC_EDITA, "", kFilteredEdit, WS_TABSTOP, 0, 10, 42, 60, 12},
    {WC_COMBOBOXA, "", kSortedCombo, CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP, 0, 80, 10, 60, 60},
    {WC_COMBOBOXA, "", kPlainCombo, CBS_DROPDOWN | WS_TABSTOP, 0, 80, 26, 60, 60},
    {WC_LISTBOXA, "", kNoSelectionList, LBS_NOSEL | LBS_NOTIFY | WS_TABSTOP, 0, 80, 42, 60, 30},
    {WC_BUTTONA, "Check", kCheckBox, BS_AUTOCHECKBOX | WS_TABSTOP, 0, 10, 60, 60, 10},
    {WC_BUTTONA, "One", kRadioFirst, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 10, 72, 60, 10},
    {WC_BUTTONA, "Two", kRadioSecond, BS_AUTORADIOBUTTON, 0, 10, 84, 60, 10},
    {WC_BUTTONA, "Three", kRadioThird, BS_AUTORADIOBUTTON, 0, 10, 96, 60, 10},
    {WC_BUTTONA, "Disable me", kDisablingButton, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP, 0, 80, 80, 50, 14},
    {WC_BUTTONA, "Next", kNextButton, BS_PUSHBUTTON | WS_TABSTOP, 0, 80, 96, 50, 14},
    {UPDOWN_CLASSA, "", kSpin, 0, 0, 140, 80, 10, 14},
    {WC_LISTVIEWA, "", kList, LVS_REPORT | WS_TABSTOP, 0, 150, 10, 100, 80},
    {WC_BUTTONA, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 150, 100, 50, 14},
    {WC_BUTTONA, "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 0, 205, 100, 50, 14},
};
// WS_VISIBLE is absent, so the dialog first appears when the modal run shows it.
const DialogTemplate kDialog{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 260, 120,
                             "Controls", "MS Sans Serif", 8, kItems, std::size(kItems)};

// What the program received, in order.
std::vector<std::string> received;
// True while FilterFigures rewrites the edit, so that the EN_CHANGE caused by the rewrite does not
// start the filter again.
bool filtering = false;

// Turns a notification into text such as "107 BN_CLICKED". The same code number can mean different
// things for different controls, so the id picks the set of names first. A code without a name
// becomes "?", which makes the comparison with the expected list fail visibly.
std::string CommandName(WORD id, WORD code) {
  const char* name = "?";
  if (id == kSortedCombo || id == kPlainCombo) {
    switch (code) {
      case CBN_SELCHANGE: name = "CBN_SELCHANGE"; break;
      case CBN_SETFOCUS: name = "CBN_SETFOCUS"; break;
      case CBN_KILLFOCUS: name = "CBN_KILLFOCUS"; break;
      case CBN_EDITCHANGE: name = "CBN_EDITCHANGE"; break;
      case CBN_EDITUPDATE: name = "CBN_EDITUPDATE"; break;
    }
  } else if (id == kNoSelectionList) {
    name = code == LBN_SELCHANGE ? "LBN_SELCHANGE" : "LBN_DBLCLK";
  } else if (id <= kFilteredEdit) {
    switch (code) {
      case EN_SETFOCUS: name = "EN_SETFOCUS"; break;
      case EN_KILLFOCUS: name = "EN_KILLFOCUS"; break;
      case EN_CHANGE: name = "EN_CHANGE"; break;
      case EN_UPDATE: name = "EN_UPDATE"; break;
      case EN_MAXTEXT: name = "EN_MAXTEXT"; break;
    }
  } else {
    name = code == BN_CLICKED ? "BN_CLICKED" : "?";
  }
  return std::to_string(id) + " " + name;
}

// Figures only: anything else is removed at once, the caret stays where
// it was, and a beep sounds.
void FilterFigures(HWND edit) {
  char text[64];
  GetWindowTextA(edit, text, sizeof text);
  DWORD caret = 0;
  // EM_GETSEL writes the end of the selection through lParam; with nothing selected that is the
  // caret.
  SendMessageA(edit, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
  std::string kept;
  // Characters removed to the left of the caret shift it left. For "123x4" with the caret at 4,
  // one is removed before it, so the caret goes to 3 in "1234".
  DWORD removedBeforeCaret = 0;
  for (DWORD i = 0; text[i] != '\0'; ++i) {
    if (text[i] >= '0' && text[i] <= '9') kept.push_back(text[i]);
    else if (i < caret) ++removedBeforeCaret;
  }
  // Clean text ends here, before the rewrite and the beep, so typing a figure stays silent.
  if (kept == text) return;
  filtering = true;
  SetWindowTextA(edit, kept.c_str());
  filtering = false;
  // Done after the text is replaced, because replacing it does not preserve the caret.
  SendMessageA(edit, EM_SETSEL, caret - removedBeforeCaret, caret - removedBeforeCaret);
  MessageBeep(MB_ICONEXCLAMATION);
}

void FillCombo(HWND combo) {
  // Out of alphabetical order and in mixed case on purpose of the checks: the data gives each
  // text's sorted place, so data that strayed to another item shows up.
  const std::pair<const char*, LPARAM> entries[] = {{"Bravo", 2}, {"alpha", 1}, {"Charlie", 3}};
  for (auto [text, data] : entries) {
    const auto index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // Uses the index the combo returned, not the loop count. In the sorted combo "Bravo" lands at
    // 0, then "alpha" also at 0, pushing "Bravo" to 1, and "Charlie" at 2.
    SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
  }
}

void InitDialog(HWND dialog) {
  SendDlgItemMessageA(dialog, kLimitedEdit, EM_LIMITTEXT, 5, 0);
  FillCombo(GetDlgItem(dialog, kSortedCombo));
  FillCombo(GetDlgItem(dialog, kPlainCombo));
  SendDlgItemMessageA(dialog, kNoSelectionList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("only"));
  // The low word is the upper bound and the high word the lower, giving 0 to 10. The range goes
  // past 2, so a stop at 2 can only come from the dialog's refusal.
  SendDlgItemMessageA(dialog, kSpin, UDM_SETRANGE, 0, MAKELONG(10, 0));
  LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH, 0, 40, const_cast<char*>("Time"), 0, 0};
  SendDlgItemMessageA(dialog, kList, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  // The same structure serves the second column; only the text and the width differ.
  column.pszText = const_cast<char*>("Data");
  column.cx = 120;
  SendDlgItemMessageA(dialog, kList, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
}

// Plays the program's part: records each command and spin request in received, then reacts to some
// of them.
INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitDialog(dialog);
      // The focus starts on a button, which tells nobody when it loses it.
      SetFocus(GetDlgItem(dialog, kNextButton));
      // FALSE keeps the focus set above; a nonzero result would have the dialog move it to the
      // first tab stop.
      return FALSE;
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      // Handled ahead of CommandName and recorded without a code, because these two end the
      // dialog.
      if (id == IDOK || id == IDCANCEL) {
        received.push_back(id == IDOK ? "IDOK" : "IDCANCEL");
        EndDialog(dialog, id);
        return TRUE;
      }
      // Recorded before reacting, since the filter's rewrite sends further commands that must come
      // later in the list.
      received.push_back(CommandName(id, code));
      if (id == kFilteredEdit && code == EN_CHANGE && !filtering) FilterFigures(reinterpret_cast<HWND>(lParam));
      // Disables the button from within its own click, while it still holds the focus.
      if (id == kDisablingButton && code == BN_CLICKED) EnableWindow(reinterpret_cast<HWND>(lParam), FALSE);
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == UDN_DELTAPOS) {
        // NMUPDOWN begins with the NMHDR, so the wider cast is valid once the code has shown which
        // notification this is.
        const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
        received.push_back("UDN_DELTAPOS " + std::to_string(change->iDelta));
        // Steps beyond 2 are refused.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, change->iPos + change->iDelta > 2 ? 1 : 0);
        // TRUE makes DefDlgProcA return the value in DWLP_MSGRESULT. After FALSE it would return 0
        // and the step would be allowed.
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// One row: what the user does, the exact notifications expected in order, a check of the resulting
// state, and the number of beeps. Rows that leave out the beeps expect silence.
struct ActionCase {
  const char* name;
  std::function<void(HWND dialog)> act;
  std::vector<std::string> received;
  std::function<void(HWND dialog)> check;
  std::size_t beeps = 0;
};

// The notifications for characters an edit accepts: the focus once, then EN_UPDATE and EN_CHANGE
// for each. Typing(101, 2) gives five entries. Refused characters are not counted.
std::vector<std::string> Typing(int id, int characters) {
  std::vector<std::string> expected{std::to_string(id) + " EN_SETFOCUS"};
  for (int i = 0; i < characters; ++i) {
    expected.push_back(std::to_string(id) + " EN_UPDATE");
    expected.push_back(std::to_string(id) + " EN_CHANGE");
  }
  return expected;
}

// Takes the first list by value, so the additions go to a copy.
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

HWND Item(HWND dialog, int id) { return FindControl(dialog, id); }

// Each row runs against a newly created dialog, so no row depends on what another did. In the
// first row the refused letter costs a beep but sends nothing, which is why only two characters
// are counted.
const ActionCase kActionCases[] = {
    {"figures-only edit refuses a letter",
     [](HWND d) { Type(Item(d, kNumberEdit), "1a2"); },
     Typing(kNumberEdit, 2),
     [](HWND d) { EXPECT_EQ(TextOf(Item(d, kNumberEdit)), "12"); }, 1},
    {"limited edit stops at its limit",
     [](HWND d) { Type(Item(d, kLimitedEdit), "123456"); },
     Then(Typing(kLimitedEdit, 5), {"102 EN_MAXTEXT"}),
     [](HWND d) { EXPECT_EQ(TextOf(Item(d, kLimitedEdit)), "12345"); }, 1},
    {"filtered edit removes a character and keeps the caret",
     [](HWND d) {
       // After "1234" the caret is at 4 and the left key moves it to 3. The "x" makes "123x4" with
       // the caret at 4, and the filter takes it back to 3. Five characters are typed; the extra
       // EN_UPDATE and EN_CHANGE come from the rewrite.
       Type(Item(d, kFilteredEdit), "1234");
       PressKey(Item(d, kFilteredEdit), VK_LEFT);
       Type(Item(d, kFilteredEdit), "x");
     },
     Then(Typing(kFilteredEdit, 5), {"103 EN_UPDATE", "103 EN_CHANGE"}),
     [](HWND d) {
       EXPECT_EQ(TextOf(Item(d, kFilteredEdit)), "1234");
       EXPECT_EQ(EditSelectionOf(Item(d, kFilteredEdit)), std::make_pair(3, 3));
     }, 1},
    {"sorted combo keeps item data with its item",
     [](HWND d) { SelectItem(Item(d, kSortedCombo), 0); },
     {"104 CBN_SETFOCUS", "104 CBN_SELCHANGE"},
     [](HWND d) {
       HWND combo = Item(d, kSortedCombo);
       EXPECT_EQ(ItemsOf(combo), (std::vector<std::string>{"alpha", "Bravo", "Charlie"}));
       // "alpha" was added second but sorts first, and its data 1 has to be found at its new
       // index.
       EXPECT_EQ(ItemDataOf(combo, 0), 1);
       EXPECT_EQ(TextOf(combo), "alpha");
       // Starting at -1 searches from the first item. Case is ignored, but the whole string must
       // match, so "Charl" finds nothing.
       EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("CHARLIE")), 2);
       EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Charl")), CB_ERR);
     }},
    {"unsorted combo keeps the order of adding",
     [](HWND d) { Type(Item(d, kPlainCombo), "al"); },
     {"105 CBN_SETFOCUS", "105 CBN_EDITUPDATE", "105 CBN_EDITCHANGE", "105 CBN_EDITUPDATE", "105 CBN_EDITCHANGE"},
     [](HWND d) {
       HWND combo = Item(d, kPlainCombo);
       EXPECT_EQ(ItemsOf(combo), (std::vector<std::string>{"Bravo", "alpha", "Charlie"}));
       EXPECT_EQ(ItemDataOf(combo, 1), 1);
       // The search begins after item 0 and wraps round, so it reaches "Bravo" at 0 last.
       EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>("bravo")), 0);
       EXPECT_EQ(TextOf(combo), "al");
       // Typing leaves no item selected, although "al" begins "alpha".
       EXPECT_EQ(SelectionOf(combo), CB_ERR);
     }},
    {"list without selection takes none",
     [](HWND d) { SelectItem(Item(d, kNoSelectionList), 0); },
     {},
     [](HWND d) {
       EXPECT_EQ(SelectionOf(Item(d, kNoSelectionList)), LB_ERR);
       // The program's own attempt to select is refused as well, not just the user's.
       EXPECT_EQ(SendDlgItemMessageA(d, kNoSelectionList, LB_SETCURSEL, 0, 0), LB_ERR);
     }},
    {"check box toggles",
     [](HWND d) { Click(Item(d, kCheckBox)); },
     {"107 BN_CLICKED"},
     [](HWND d) { EXPECT_TRUE(IsChecked(Item(d, kCheckBox))); }},
    {"radio button clears the others of its group",
     [](HWND d) {
       // The first click gives the second something to clear. Clearing sends no notification, so
       // only the two clicked buttons report.
       Click(Item(d, kRadioFirst));
       Click(Item(d, kRadioThird));
     },
     {"108 BN_CLICKED", "110 BN_CLICKED"},
     [](HWND d) {
       EXPECT_FALSE(IsChecked(Item(d, kRadioFirst)));
       EXPECT_FALSE(IsChecked(Item(d, kRadioSecond)));
       EXPECT_TRUE(IsChecked(Item(d, kRadioThird)));
     }},
    {"disabled button passes its focus on",
     [](HWND d) { Click(Item(d, kDisablingButton)); },
     {"111 BN_CLICKED"},
     [](HWND d) {
       EXPECT_FALSE(IsEnabled(Item(d, kDisablingButton)));
       // The click moved the focus from "Next" to the disabling button, so finding it on "Next"
       // again shows that disabling passed it on.
       EXPECT_TRUE(HasFocus(Item(d, kNextButton)));
       EXPECT_FALSE(HasFocus(Item(d, kDisablingButton)));
     }},
    {"refused spin step leaves the position",
     [](HWND d) {
       // The steps ask for 1, 2 and 3. All three are announced, but the third is refused and the
       // position stays at 2.
       for (int i = 0; i < 3; ++i) Spin(Item(d, kSpin), +1);
     },
     {"UDN_DELTAPOS 1", "UDN_DELTAPOS 1", "UDN_DELTAPOS 1"},
     [](HWND d) { EXPECT_EQ(SpinPositionOf(Item(d, kSpin)), 2); }},
    {"disabled button takes no click",
     [](HWND d) {
       // "Next" holds the focus from the start, so neither the disabling nor the click produces a
       // notification.
       EnableWindow(Item(d, kNextButton), FALSE);
       Click(Item(d, kNextButton));
     },
     {},
     [](HWND) {}},
};

class ControlActionTest : public testing::UiTest, public ::testing::WithParamInterface<ActionCase> {};

// Runs the dialog in a program of its own, acts on it, compares notifications, state and beeps,
// then leaves through Escape.
TEST_P(ControlActionTest, ProgramReceivesTheControlsNotificationsAndStateFollows) {
  const ActionCase& row = GetParam();
  received.clear();
  // Declared before the program, which writes to it through the reference capture, so it outlives
  // the program object.
  INT_PTR result = 0;
  UiProgram program("controls", [&] {
    result = DialogBoxIndirectParamA(nullptr, &kDialog, nullptr, TestDialogProc, 0);
    return 0;
  });
  HWND dialog = FindWindow({"Controls", WC_DIALOG, "controls", nullptr});
  // The steps that follow need the handle, so the test stops here if there is none.
  ASSERT_NE(dialog, nullptr) << "no dialog shown";
  // Drops anything received while the dialog was being set up, leaving only what the action
  // causes.
  received.clear();
  row.act(dialog);
  // Compared before the Escape below, which would add "IDCANCEL" to the list.
  EXPECT_EQ(received, row.received);
  row.check(dialog);
  EXPECT_EQ(Beeps().size(), row.beeps);
  // Sent to the check box because no row disables it. Cancelling must end the modal call and with
  // it the program.
  PressKey(Item(dialog, kCheckBox), VK_ESCAPE);
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(result, IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(Rows, ControlActionTest, ::testing::ValuesIn(kActionCases), testsupport::RowName{});

struct ModalCase {
  const char* name;
  std::function<void(HWND dialog)> act;
  INT_PTR result;
};

// The ways to end the dialog. Enter in an edit goes to the default button, OK, because an edit is
// no push button.
const ModalCase kModalCases[] = {
    {"enter presses the default button", [](HWND d) { PressKey(Item(d, kNumberEdit), VK_RETURN); }, IDOK},
    {"OK click", [](HWND d) { Click(Item(d, IDOK)); }, IDOK},
    {"escape cancels", [](HWND d) { PressKey(Item(d, kNumberEdit), VK_ESCAPE); }, IDCANCEL},
    {"closing the window cancels", [](HWND d) { Close(d); }, IDCANCEL},
};

class ModalResultTest : public testing::UiTest, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(ModalResultTest, DialogEndsWithItsResult) {
  INT_PTR result = 0;
  UiProgram program("controls", [&] {
    result = DialogBoxIndirectParamA(nullptr, &kDialog, nullptr, TestDialogProc, 0);
    return 0;
  });
  HWND dialog = FindWindow({"Controls", "", "", nullptr});
  ASSERT_NE(dialog, nullptr);
  GetParam().act(dialog);
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(result, GetParam().result);
  // The modal call destroys the window before it returns, so the handle must be dead by now.
  EXPECT_FALSE(IsWindow(dialog));
}

INSTANTIATE_TEST_SUITE_P(Rows, ModalResultTest, ::testing::ValuesIn(kModalCases), testsupport::RowName{});

}  // namespace
}  // namespace ui
