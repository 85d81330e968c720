// CDialog: a dialog of the program's resources driven by an object, with
// data exchange between the controls and the object's members.
#pragma once

#include "afx/wnd.h"

class CDataExchange;

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

  // Runs the dialog modally; the result of EndDialog, -1 when it could not
  // be made.
  virtual INT_PTR DoModal();
  // Modeless.
  BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  void EndDialog(int nResult);
  // Controls to members (TRUE) or members to controls (FALSE); FALSE when a
  // value failed its check, after its message and with the focus on its
  // control.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  void GotoDlgCtrl(CWnd* pWndCtrl);
  void NextDlgCtrl() const;

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  // The dialog's keys: Enter, Escape and Tab, for modal and modeless dialogs.
  BOOL PreTranslateMessage(MSG* pMsg) override;

  UINT m_nIDTemplate;

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  CWnd* m_pParentWnd;
};

// The dialog procedure behind every CDialog: lParam of WM_INITDIALOG is the
// object.
INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// A dialog message to the mapped object's handlers, as a dialog procedure
// answers.
INT_PTR AfxRouteDialogMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
