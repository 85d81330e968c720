// Data exchange and validation between a dialog's controls and its object's
// members. A failed check shows the library's standard message and stops
// the exchange with the focus on its control.
#pragma once

#include "afx/wnd.h"

// Thrown by a failed check; UpdateData catches it.
class CUserException {};

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;

  HWND PrepareCtrl(int nIDC);
  HWND PrepareEditCtrl(int nIDC);
  // The control the checks that follow an exchange are about.
  HWND LastControl() const { return last_; }
  [[noreturn]] void Fail();
  // The last prepared control gets the focus; an edit also gets its text selected.
  void FocusFailedControl() const;

 private:
  HWND last_ = nullptr;
  BOOL lastIsEdit_ = FALSE;
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
// UINT and DWORD are one type on this build.
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// nIDC is the first radio button of its group; -1 for none checked.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal);
// Loading limits the edit to nChars; saving refuses a longer text.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);

// The library's standard texts.
#define AFX_IDP_PARSE_INT_TEXT "Please enter an integer."
#define AFX_IDP_PARSE_UINT_TEXT "Please enter a positive integer."
#define AFX_IDP_PARSE_INT_RANGE_TEXT "Please enter an integer between %1 and %2."
#define AFX_IDP_PARSE_STRING_SIZE_TEXT "Please enter no more than %1 characters."
