// The class layer driven as the programs use it: data exchange with the
// library's messages, the application's profile and exit code, property
// sheets, anchored controls and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "afx/afxcmn.h"
#include "afx/afxdlgs.h"
#include "afx/afxwin.h"
#include "ui_test_program.h"

namespace {

using namespace ui::automation;
using ui::testing::UiProgram;

class AfxTest : public ui::testing::UiTest {
 protected:
  // The base fixture is set up first; the final 1 lets the test's module directory replace one
  // already in the environment.
  void SetUp() override {
    UiTest::SetUp();
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
  }
};

// The program's resources are the test DLL's.
void UseTestResources() { AfxSetResourceHandle(LoadLibraryA("AfxTestDll.dll")); }

// The starting value 12 lies outside the accepted range on purpose. It is shown all the same,
// since the range is checked only when the dialog saves.
class SettingsDialog : public CDialog {
 public:
  SettingsDialog() : CDialog(204) {}
  int m_nLines = 12;

 protected:
  // The range check directly follows the exchange of its field: a failure puts the focus on the
  // control prepared last, which must still be 212.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, 212, m_nLines);
    DDV_MinMaxInt(pDX, m_nLines, 500, 500000);
  }
};

TEST_F(AfxTest, RangeCheckShowsTheStandardMessageAndKeepsTheDialogOnTheField) {
  SettingsDialog dialog;
  INT_PTR result = 0;
  // The lambda works on the test's own locals by reference. They are declared before program, so
  // they are destroyed after it.
  UiProgram program("settings", [&] {
    UseTestResources();
    result = dialog.DoModal();
    return 0;
  });
  HWND window = FindWindow({"Settings", "", "settings", nullptr});
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(TextOf(FindControl(window, 212)), "12");
  // Queued before the click, because the message box comes up while the click is being handled and
  // needs its answer then.
  ui::QueueAnswer({IDOK, {}});
  Click(FindControl(window, IDOK));
  // An ASSERT, as the next lines index the first box and would read past an empty list.
  ASSERT_EQ(ui::ShownBoxes().size(), 1U);
  EXPECT_EQ(ui::ShownBoxes()[0].text, "Please enter an integer between 500 and 500000.");
  EXPECT_EQ(ui::ShownBoxes()[0].style & MB_ICONEXCLAMATION, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(HasFocus(FindControl(window, 212)));
  // The field's text is selected: typing replaces it.
  Type(FindControl(window, 212), "1200");
  // 1200 lies between 500 and 500000, so this second OK passes the same check and closes the
  // dialog.
  Click(FindControl(window, IDOK));
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_nLines, 1200);
}

// Covers the exchange of text, check box, radio group and drop-down list. The starting values
// differ from those the user picks later, so an exchange that does nothing in either direction
// shows up.
class DataDialog : public CDialog {
 public:
  DataDialog() : CDialog(300) {}
  CString m_strName = "ab";
  int m_bLayer1 = 1;
  // Counts from zero within the group that starts at 303, so 1 stands for button 304.
  int m_nDepth = 1;
  CString m_strChoice = "Beta";
  CComboBox m_combo;

 protected:
  BOOL OnInitDialog() override {
    // The list is filled before the exchange shows the values.
    FillChoices();
    return CDialog::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, 301, m_strName);
    // While loading, this sets the typing limit on the control prepared last, so it has to come
    // right after the exchange of 301.
    DDV_MaxChars(pDX, m_strName, 4);
    DDX_Check(pDX, 302, m_bLayer1);
    // Named by the group's first button; 303, 304 and 305 map to 0, 1 and 2.
    DDX_Radio(pDX, 303, m_nDepth);
    DDX_CBString(pDX, 306, m_strChoice);
  }

 private:
  void FillChoices() {
    // The combo box has a window only once the dialog has been created, so the member is attached
    // here and not in the constructor.
    m_combo.Attach(::GetDlgItem(m_hWnd, 306));
    for (const char* text : {"Alpha", "Beta", "Gamma"}) m_combo.AddString(text);
  }
};

TEST_F(AfxTest, ExchangeShowsTheMembersAndTakesBackWhatTheUserChanged) {
  DataDialog dialog;
  INT_PTR result = 0;
  UiProgram program("data", [&] {
    UseTestResources();
    result = dialog.DoModal();
    return 0;
  });
  HWND window = FindWindow({"Data", "", "data", nullptr});
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(TextOf(FindControl(window, 301)), "ab");
  EXPECT_TRUE(IsChecked(FindControl(window, 302)));
  EXPECT_FALSE(IsChecked(FindControl(window, 303)));
  EXPECT_TRUE(IsChecked(FindControl(window, 304)));
  EXPECT_EQ(SelectionOf(FindControl(window, 306)), 1);

  // With the caret behind "ab" two more characters fit: "c" and "d" are taken, "e" and "f" are
  // turned away.
  PressKey(FindControl(window, 301), VK_END);
  Type(FindControl(window, 301), "cdef");
  EXPECT_EQ(TextOf(FindControl(window, 301)), "abcd") << "the exchange limits the field to 4 characters";
  Click(FindControl(window, 302));
  Click(FindControl(window, 305));
  SelectItem(FindControl(window, 306), 2);
  // Up to this click the members keep their old values; OK runs the exchange in the saving
  // direction.
  Click(FindControl(window, IDOK));
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_strName, "abcd");
  EXPECT_EQ(dialog.m_bLayer1, 0);
  // Button 305 is the third of its group, hence 2.
  EXPECT_EQ(dialog.m_nDepth, 2);
  EXPECT_EQ(dialog.m_strChoice, "Gamma");
}

TEST_F(AfxTest, TooLongATextGetsTheStandardMessage) {
  DataDialog dialog;
  // EM_LIMITTEXT bounds what is typed, not what the program sets. All six characters are therefore
  // shown, and the limit of 4 is enforced when OK saves.
  dialog.m_strName = "abcdef";
  UiProgram program("data", [&] {
    UseTestResources();
    dialog.DoModal();
    return 0;
  });
  HWND window = FindWindow({"Data", "", "data", nullptr});
  ASSERT_NE(window, nullptr);
  ui::QueueAnswer({IDOK, {}});
  Click(FindControl(window, IDOK));
  ASSERT_EQ(ui::ShownBoxes().size(), 1U);
  EXPECT_EQ(ui::ShownBoxes()[0].text, "Please enter no more than 4 characters.");
  EXPECT_TRUE(HasFocus(FindControl(window, 301)));
  Click(FindControl(window, IDCANCEL));
  EXPECT_TRUE(program.Ended());
  // The refused OK had already copied the field back before its length was checked, but the field
  // still held these six characters.
  EXPECT_EQ(dialog.m_strName, "abcdef");
}

class MonitorApp : public CWinApp {
 public:
  // The profile is read before it is written, so lines shows the default 1000 and the stored 2000
  // can only come from the write. FALSE tells the framework not to enter a message loop, since the
  // modal dialog was the whole run.
  BOOL InitInstance() override {
    SetRegistryKey("Vesk");
    lines = GetProfileInt("Settings", "Lines", 1000);
    WriteProfileInt("Settings", "Lines", 2000);
    SettingsDialog dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    return FALSE;
  }
  UINT lines = 0;
};

TEST_F(AfxTest, ApplicationKeepsItsProfileUnderItsTitleAndEndsWithTheDialogsResult) {
  MonitorApp* app = nullptr;
  DWORD stored = 0;
  UiProgram program("monitor", [&] {
    // Set before the application runs, because its title and its dialog template are looked up in
    // these resources.
    UseTestResources();
    MonitorApp theApp;
    app = &theApp;
    const int exitCode = AfxWinMain(0, nullptr);
    // Read back through the plain registry functions, independent of the profile methods that
    // wrote the value. If the key or the value is missing, stored keeps its 0 and the last check
    // fails.
    HKEY key = nullptr;
    DWORD size = sizeof stored;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vesk\\D-Channel Monitor\\Settings", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
      RegQueryValueExA(key, "Lines", nullptr, nullptr, reinterpret_cast<BYTE*>(&stored), &size);
      RegCloseKey(key);
    }
    // theApp ends with this lambda, so the pointer must not outlive it.
    app = nullptr;
    return exitCode;
  });
  HWND window = FindWindow({"Settings", "", "monitor", nullptr});
  ASSERT_NE(window, nullptr);
  // The window has been found, so InitInstance is inside DoModal: the profile has been read and
  // theApp is still alive.
  EXPECT_EQ(app->lines, 1000U);
  EXPECT_STREQ(app->m_pszAppName, "D-Channel Monitor");
  Click(FindControl(window, IDCANCEL));
  EXPECT_TRUE(program.Ended());
  // The program's exit code is the dialog's result, although InitInstance itself returned FALSE.
  EXPECT_EQ(program.ExitCode(), IDCANCEL);
  EXPECT_EQ(stored, 2000U);
}

// A page that can refuse to apply while its field 1001 is empty. It keeps a plain pointer to the
// sheet, which has to live as long as the page.
class NamedPage : public CPropertyPage {
 public:
  NamedPage(UINT id, UINT caption, CPropertySheet* sheet, bool needsName)
      : CPropertyPage(id, caption), sheet_(sheet), needsName_(needsName) {}
  int applied = 0;

  BOOL OnApply() override {
    // Counted before the check, so refused attempts are included.
    ++applied;
    if (needsName_ && ::GetWindowTextLengthA(::GetDlgItem(m_hWnd, 1001)) == 0) {
      // The page is brought to the front first, as a field on a hidden page cannot take the focus.
      // Returning FALSE then keeps the sheet open.
      sheet_->SetActivePage(this);
      GotoDlgCtrl(GetDlgItem(1001));
      return FALSE;
    }
    return TRUE;
  }

 private:
  CPropertySheet* sheet_;
  bool needsName_;
};

TEST_F(AfxTest, PageThatRefusesToApplyIsShownWithTheFocusOnItsField) {
  CPropertySheet* sheetSeen = nullptr;
  INT_PTR result = 0;
  // Copies of the pages' counters, because the pages themselves are gone once the lambda returns.
  int applied[3] = {};
  UiProgram program("sheet", [&] {
    UseTestResources();
    CPropertySheet sheet("Vesk ISDN Board");
    // A caption of 0 leaves the page the title from its template; 59276 takes the title from the
    // string table.
    NamedPage general(130, 0, &sheet, false), line(132, 59276, &sheet, true), info(148, 0, &sheet, false);
    sheet.AddPage(&general);
    sheet.AddPage(&line);
    sheet.AddPage(&info);
    // Chosen before DoModal, so the line page is the first one shown and has its window when OK
    // asks it to apply.
    sheet.SetActivePage(1);
    sheetSeen = &sheet;
    result = sheet.DoModal();
    applied[0] = general.applied;
    applied[1] = line.applied;
    applied[2] = info.applied;
    sheetSeen = nullptr;
    return 0;
  });
  HWND window = FindWindow({"Vesk ISDN Board", "", "sheet", nullptr});
  ASSERT_NE(window, nullptr);
  ASSERT_NE(sheetSeen, nullptr);
  EXPECT_EQ(sheetSeen->m_hWnd, window);
  EXPECT_EQ(sheetSeen->GetActiveIndex(), 1);
  // The user goes on to the last page and confirms; the line page, made
  // before, refuses.
  SelectItem(FindControl(window, ID_PROPSHEET_TAB), 2);
  ASSERT_EQ(sheetSeen->GetActiveIndex(), 2);
  Click(FindControl(window, IDOK));
  ASSERT_TRUE(IsWindow(window));
  EXPECT_TRUE(IsWindow(window));
  // The refusing page brought itself back from index 2 to 1.
  EXPECT_EQ(sheetSeen->GetActiveIndex(), 1);
  HWND name = FindControl(window, 1001);
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(HasFocus(name));
  Type(name, "x");
  Click(FindControl(window, IDOK));
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(result, IDOK);
  // One refusal with the empty field and one success after "x" was typed.
  EXPECT_EQ(applied[1], 2);
}

// As a configuration sheet checks its pages' values before it closes.
class CheckingSheet : public CPropertySheet {
 public:
  using CPropertySheet::CPropertySheet;
  int okChecks = 0;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // The && lets the counter move only for OK, and only the first OK is held back: the page
    // changes to 0, and TRUE marks the command as handled so that the base class never closes the
    // sheet.
    if (LOWORD(wParam) == IDOK && ++okChecks == 1) {
      SetActivePage(0);
      return TRUE;
    }
    return CPropertySheet::OnCommand(wParam, lParam);
  }
};

TEST_F(AfxTest, SheetsOwnHandlerSeesOkFirstAndMayKeepItOpen) {
  INT_PTR result = 0;
  int checks = 0;
  CheckingSheet* sheetSeen = nullptr;
  UiProgram program("checking", [&] {
    UseTestResources();
    // Starts on the second page, so the handler's switch to page 0 can be observed.
    CheckingSheet sheet("Checked", nullptr, 1);
    NamedPage general(130, 0, &sheet, false), info(148, 0, &sheet, false);
    sheet.AddPage(&general);
    sheet.AddPage(&info);
    sheetSeen = &sheet;
    result = sheet.DoModal();
    checks = sheet.okChecks;
    sheetSeen = nullptr;
    return 0;
  });
  HWND window = FindWindow({"Checked", "", "checking", nullptr});
  ASSERT_NE(window, nullptr);
  Click(FindControl(window, IDOK));
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(sheetSeen->GetActiveIndex(), 0);
  Click(FindControl(window, IDOK));
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(result, IDOK);
  // The first OK was held back, the second went on to the base class.
  EXPECT_EQ(checks, 2);
}

// Shows one control for each kind of anchor: the list grows, the check box keeps to the bottom and
// the text keeps to the bottom right corner.
class MonitorDialog : public CDialog {
 public:
  MonitorDialog() : CDialog(102) {}

 protected:
  BOOL OnInitDialog() override {
    // The anchors are recorded while the window still has its initial size, which is what later
    // sizes are compared with.
    anchors_.Add(m_hWnd, 204, Anchor::Grow);
    anchors_.Add(m_hWnd, 220, Anchor::KeepBottom);
    anchors_.Add(m_hWnd, 214, Anchor::KeepRightAndBottom);
    return CDialog::OnInitDialog();
  }
  // A size message that comes before the anchors are added finds an empty list and moves nothing.
  void OnSize(UINT, int cx, int cy) override { anchors_.Apply(m_hWnd, cx, cy); }

 private:
  ControlAnchors anchors_;
};

TEST_F(AfxTest, AnchoredControlsFollowTheWindowsEdges) {
  MonitorDialog dialog;
  UiProgram program("anchors", [&] {
    UseTestResources();
    dialog.DoModal();
    return 0;
  });
  HWND window = FindWindow({"D-Channel Monitor", "", "anchors", nullptr});
  ASSERT_NE(window, nullptr);
  const RECT list = RectOf(FindControl(window, 204));
  const RECT check = RectOf(FindControl(window, 220));
  const RECT text = RectOf(FindControl(window, 214));
  const RECT frame = RectOf(window);
  // Borders and caption keep their size, so 40 more in width and 30 more in height reach the
  // client area in full. The different numbers would reveal swapped axes.
  Resize(window, frame.right - frame.left + 40, frame.bottom - frame.top + 30);
  const RECT grownList = RectOf(FindControl(window, 204));
  const RECT movedCheck = RectOf(FindControl(window, 220));
  const RECT movedText = RectOf(FindControl(window, 214));
  EXPECT_EQ(grownList.left, list.left);
  EXPECT_EQ(grownList.right - grownList.left, list.right - list.left + 40);
  EXPECT_EQ(grownList.bottom - grownList.top, list.bottom - list.top + 30);
  EXPECT_EQ(movedCheck.left, check.left);
  EXPECT_EQ(movedCheck.top, check.top + 30);
  EXPECT_EQ(movedText.left, text.left + 40);
  EXPECT_EQ(movedText.top, text.top + 30);
  Click(FindControl(window, IDCANCEL));
  EXPECT_TRUE(program.Ended());
}

// A dialog that keeps one character from its fields, as a program's
// PreTranslateMessage filters input before it is dispatched; a click on 302
// opens a second dialog of this kind over it.
class FilteringDialog : public CDialog {
 public:
  FilteringDialog(UINT nIDTemplate, char kept, CWnd* parent = nullptr) : CDialog(nIDTemplate, parent), kept_(kept) {}
  INT_PTR innerResult = 0;

  BOOL PreTranslateMessage(MSG* pMsg) override {
    // TRUE means the message is used up: the loop does not dispatch it and the field never gets
    // the character.
    if (pMsg->message == WM_CHAR && pMsg->wParam == static_cast<WPARAM>(kept_)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
  }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == 302 && HIWORD(wParam) == BN_CLICKED) {
      // Template 204 has no control 302, so the nesting stops at this level. The inner dialog
      // keeps back '5' where the outer one keeps back 'x', which shows whose filter was asked.
      FilteringDialog inner(204, '5', this);
      // Runs a second modal loop inside the handling of the click; the outer dialog's loop goes on
      // only after this returns.
      innerResult = inner.DoModal();
      return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
  }

 private:
  char kept_;
};

TEST_F(AfxTest, PreTranslateMessageSeesInputOfModalAndNestedModalDialogs) {
  FilteringDialog outer(300, 'x');
  INT_PTR result = 0;
  UiProgram program("filtering", [&] {
    UseTestResources();
    result = outer.DoModal();
    return 0;
  });
  HWND window = FindWindow({"Data", "", "filtering", nullptr});
  ASSERT_NE(window, nullptr);
  Type(FindControl(window, 301), "axbx");
  EXPECT_EQ(TextOf(FindControl(window, 301)), "ab") << "the modal loop asks PreTranslateMessage first";

  Click(FindControl(window, 302));
  HWND inner = FindWindow({"Settings", "", "filtering", nullptr});
  ASSERT_NE(inner, nullptr) << "the nested dialog runs";
  // This dialog exchanges no data, so the field starts out empty and "152" without its '5' leaves
  // "12".
  Type(FindControl(inner, 212), "152");
  EXPECT_EQ(TextOf(FindControl(inner, 212)), "12") << "the nested loop asks the nested dialog";
  EXPECT_TRUE(ui::Beeps().empty()) << "the kept character never reached the number field";
  PressKey(FindControl(inner, 212), VK_RETURN);
  EXPECT_FALSE(IsWindow(inner)) << "Enter reaches the nested dialog's default button";
  EXPECT_EQ(outer.innerResult, IDOK);

  PressKey(FindControl(window, 301), VK_END);
  // The 'x' is dropped and the '5' gets through, the reverse of what the inner dialog's filter
  // would do.
  Type(FindControl(window, 301), "x5");
  EXPECT_EQ(TextOf(FindControl(window, 301)), "ab5") << "the outer loop asks the outer dialog again";
  PressKey(FindControl(window, 301), VK_ESCAPE);
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(result, IDCANCEL);
}

TEST(AfxStrings, EditAndCompareAsTheLibraryDoes) {
  CString text("  Line 2 ");
  text.TrimLeft();
  text.TrimRight();
  EXPECT_EQ(text, "Line 2");
  EXPECT_EQ(text.Left(4), "Line");
  EXPECT_EQ(text.Mid(5), "2");
  // More characters than there are: the count is cut to the length, and the whole text comes back.
  EXPECT_EQ(text.Right(10), "Line 2");
  EXPECT_EQ(text.Find("2"), 5);
  EXPECT_EQ(text.Find('x'), -1);
  EXPECT_EQ(text.CompareNoCase("LINE 2"), 0);
  CString number;
  number.Format("CAPI20%u", 2U);
  EXPECT_EQ(number + "!", "CAPI202!");
  LPSTR buffer = number.GetBuffer(16);
  // Cuts "CAPI202" to "CAP" behind the object's back; ReleaseBuffer then measures the text up to
  // this NUL and sets the length to 3.
  buffer[3] = '\0';
  number.ReleaseBuffer();
  EXPECT_EQ(number.GetLength(), 3);
}

// Atomic because the started thread adds to it while another thread reads it.
std::atomic<int> threadRuns{0};

// Adds 3 and returns 7, so that the sum and the exit code cannot be taken for each other.
UINT CountRun(LPVOID step) {
  threadRuns += *static_cast<int*>(step);
  return 7;
}

TEST_F(AfxTest, BegunThreadRunsItsFunctionAndKeepsItsObjectWhenAsked) {
  UiProgram program("thread", [&] {
    int step = 3;
    // Started suspended, so m_bAutoDelete is cleared before the thread can run. A thread already
    // running could end and delete its object first, and the lines below would use a dead pointer.
    CWinThread* thread = AfxBeginThread(CountRun, &step, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread == nullptr) return 1;
    thread->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    WaitForSingleObject(thread->m_hThread, 1000);
    DWORD exitCode = 0;
    GetExitCodeThread(thread->m_hThread, &exitCode);
    // Without automatic deletion the caller owns the object, and frees it only after the exit code
    // has been read through its handle.
    delete thread;
    return static_cast<int>(exitCode);
  });
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(program.ExitCode(), 7);
  EXPECT_EQ(threadRuns.load(), 3);
}

}  // namespace
