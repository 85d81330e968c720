// Data exchange and validation.
#include "afx/data_exchange.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "afx/win_app.h"

namespace {

// The text with %1 and %2 replaced.
CString FormatStandard(const char* text, const std::string& first, const std::string& second = "") {
  // A percent sign not followed by 1 or 2 is copied unchanged. With 500 and 500000 the range text
  // reads "Please enter an integer between 500 and 500000."
  std::string result;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      result += p[1] == '1' ? first : second;
      ++p;
    } else {
      result += *p;
    }
  }
  return CString(result);
}

// Does not return: the box is answered first, then Fail throws, so callers need no code after it
// to skip storing a bad value.
[[noreturn]] void FailWith(CDataExchange* pDX, const CString& message) {
  AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
  pDX->Fail();
}

bool OnlyBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

// A whole number of the edit's text, blanks around it allowed.
template <typename Number>
void ExchangeNumber(CDataExchange* pDX, int nIDC, Number& value, bool isSigned, const char* failure) {
  // Prepared before either direction, so that a failure further down knows which edit to give the
  // focus to.
  HWND edit = pDX->PrepareEditCtrl(nIDC);
  if (!pDX->m_bSaveAndValidate) {
    const std::string text = isSigned ? std::to_string(static_cast<long long>(value))
                                      : std::to_string(static_cast<unsigned long long>(value));
    SetWindowTextA(edit, text.c_str());
    return;
  }
  // Takes at most 63 characters of the field.
  char text[64] = {};
  GetWindowTextA(edit, text, sizeof text);
  const char* start = text;
  while (*start == ' ' || *start == '\t') ++start;
  char* end = nullptr;
  errno = 0;
  if (isSigned) {
    const long long number = std::strtoll(start, &end, 10);
    // Empty text leaves end at start, "12a" leaves more than blanks, and errno reports a number
    // too big even for long long. The limits are compared before the cast, which would otherwise
    // wrap silently.
    if (end == start || !OnlyBlanks(end) || errno != 0 || number < INT_MIN || number > INT_MAX) {
      FailWith(pDX, failure);
    }
    value = static_cast<Number>(number);
  } else {
    const unsigned long long number = std::strtoull(start, &end, 10);
    // strtoull accepts a minus sign and wraps around, so "-18446744073709551615" would come back
    // as 1 if the sign were not refused here.
    if (*start == '-' || end == start || !OnlyBlanks(end) || errno != 0 || number > UINT_MAX) {
      FailWith(pDX, failure);
    }
    // Reached only after every check has passed; a refused field leaves the member as it was.
    value = static_cast<Number>(number);
  }
}

template <typename Number>
void CheckRange(CDataExchange* pDX, Number value, Number minVal, Number maxVal) {
  // Both limits belong to the range. Nothing is checked while loading, so a member out of range is
  // shown and refused only when it is saved.
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  FailWith(pDX, FormatStandard(AFX_IDP_PARSE_INT_RANGE_TEXT, std::to_string(minVal), std::to_string(maxVal)));
}

// Serves combo and list boxes, which differ only in their two messages. An error answer gives an
// empty string.
std::string ItemText(HWND control, UINT lengthMessage, UINT textMessage, int index) {
  const auto length = SendMessageA(control, lengthMessage, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendMessageA(control, textMessage, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// A control's state that one message reads and another sets (a check, a
// selection).
void ExchangeState(CDataExchange* pDX, int nIDC, int& value, UINT getMessage, UINT setMessage) {
  HWND control = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    // For a selection, -1 stands for none in both directions: the control reports it, and setting
    // it clears the selection.
    value = static_cast<int>(SendMessageA(control, getMessage, 0, 0));
  } else {
    SendMessageA(control, setMessage, static_cast<WPARAM>(value), 0);
  }
}

}  // namespace

// Remembers the control for a later failure. It may be null if the dialog lacks the id, which
// FocusFailedControl allows for.
HWND CDataExchange::PrepareCtrl(int nIDC) {
  last_ = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
  lastIsEdit_ = FALSE;
  return last_;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  PrepareCtrl(nIDC);
  // Set after PrepareCtrl, which clears the flag.
  lastIsEdit_ = TRUE;
  return last_;
}

// The exception leaves DoDataExchange at once: fields after the failing one are not read, while
// members stored before it keep their new values.
void CDataExchange::Fail() { throw CUserException(); }

void CDataExchange::FocusFailedControl() const {
  if (!m_bSaveAndValidate || last_ == nullptr) return;
  SetFocus(last_);
  // Selects the whole text, so that typing replaces the refused entry.
  if (lastIsEdit_) SendMessageA(last_, EM_SETSEL, 0, -1);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND edit = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    CWnd::FromHandle(edit)->GetWindowText(value);
  } else {
    SetWindowTextA(edit, value);
  }
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
  ExchangeNumber(pDX, nIDC, value, true, AFX_IDP_PARSE_INT_TEXT);
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
  ExchangeNumber(pDX, nIDC, value, false, AFX_IDP_PARSE_UINT_TEXT);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) { ExchangeState(pDX, nIDC, value, BM_GETCHECK, BM_SETCHECK); }

// nIDC has to be the group's first button. Every sibling from there to the next WS_GROUP takes an
// index, so the group should hold radio buttons only.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  HWND button = pDX->PrepareCtrl(nIDC);
  // Stays -1 if no button in the group is checked.
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND member = button; member != nullptr; member = GetWindow(member, GW_HWNDNEXT), ++index) {
    // The first button carries WS_GROUP itself, so it must not end the walk that starts at it.
    if (member != button && (GetWindowLongPtrA(member, GWL_STYLE) & WS_GROUP) != 0) break;
    if (pDX->m_bSaveAndValidate) {
      if (SendMessageA(member, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      // Sets every button, not just the chosen one, so no earlier check remains; a value of -1
      // clears them all.
      SendMessageA(member, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
  ExchangeState(pDX, nIDC, index, CB_GETCURSEL, CB_SETCURSEL);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND combo = pDX->PrepareCtrl(nIDC);
  // The two low style bits hold the kind of combo box as a number, not as flags: a drop-down list
  // is 3, which contains the bits of the other two kinds, so a plain bit test would not do.
  const bool dropList = (GetWindowLongPtrA(combo, GWL_STYLE) & 0x3) == CBS_DROPDOWNLIST;
  if (pDX->m_bSaveAndValidate) {
    if (dropList) {
      const int selected = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
      // A drop-down list has no edit field of its own, so the text is taken from the selected
      // item, or is empty without a selection.
      value = selected < 0 ? CString() : CString(ItemText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, selected));
    } else {
      CWnd::FromHandle(combo)->GetWindowText(value);
    }
    return;
  }
  // An editable box shows a text its list lacks as it is.
  if (SendMessageA(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(LPCSTR(value))) < 0 &&
      !dropList) {
    SetWindowTextA(combo, value);
  }
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
  ExchangeState(pDX, nIDC, index, LB_GETCURSEL, LB_SETCURSEL);
}

void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND list = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    const int selected = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
    value = selected < 0 ? CString() : CString(ItemText(list, LB_GETTEXTLEN, LB_GETTEXT, selected));
  } else {
    // The search starts from the top of the list; if nothing matches, the selection stays as it
    // was.
    SendMessageA(list, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(LPCSTR(value)));
  }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // Attaches during the first exchange only. Later exchanges, in either direction, find the handle
  // set and do nothing.
  if (rControl.m_hWnd == nullptr) rControl.Attach(pDX->PrepareCtrl(nIDC));
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) { CheckRange(pDX, value, minVal, maxVal); }

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
  CheckRange(pDX, value, minVal, maxVal);
}

void DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal) {
  CheckRange(pDX, value, minVal, maxVal);
}

// Has to follow the exchange of the same field, as loading puts the limit on the control prepared
// last. The limit stops typing; the check on saving catches text that was too long from the start.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
  if (!pDX->m_bSaveAndValidate) {
    SendMessageA(pDX->LastControl(), EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
    return;
  }
  // Exactly nChars characters still pass.
  if (value.GetLength() > nChars) {
    FailWith(pDX, FormatStandard(AFX_IDP_PARSE_STRING_SIZE_TEXT, std::to_string(nChars)));
  }
}
