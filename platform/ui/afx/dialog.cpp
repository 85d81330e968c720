// CDialog.
#include "afx/dialog.h"

#include "afx/data_exchange.h"
#include "afx/win_app.h"

// Ties dialog windows to their objects. DoModal and Create pass the object as the creation
// parameter, WM_INITDIALOG brings it back to be entered in the window map, and later messages find
// it there and go to its OnWndMsg. A message with no mapped object gets FALSE, the dialog default.
// Data moves through UpdateData, which loads the controls in OnInitDialog and must succeed before
// OnOK ends the dialog.
INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) AfxMapWindow(hWnd, reinterpret_cast<CWnd*>(lParam));
  return AfxRouteDialogMessage(hWnd, message, wParam, lParam);
}

INT_PTR AfxRouteDialogMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* object = AfxFindWindowObject(hWnd);
  if (object == nullptr) return FALSE;
  LRESULT result = 0;
  const BOOL handled = object->OnWndMsg(message, wParam, lParam, &result);
  // Cleanup follows the handlers, so they can still find the object. The object is used here after
  // OnWndMsg returns, so no handler may delete it.
  if (message == WM_NCDESTROY) {
    AfxUnmapWindow(hWnd);
    AfxMainWindowGone(object);
    object->m_hWnd = nullptr;
  }
  if (!handled) return FALSE;
  // The answer to WM_INITDIALOG is the return value itself; other results travel in
  // DWLP_MSGRESULT, with TRUE meaning handled.
  if (message == WM_INITDIALOG) return result;
  SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, result);
  return TRUE;
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

INT_PTR CDialog::DoModal() {
  // Asked before the dialog runs, because its destruction reports the main window gone.
  const bool mainWindow = AfxGetMainWnd() == this;
  const AfxModalFilter filter;
  const INT_PTR result = DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCE(m_nIDTemplate),
                                         m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr, AfxDlgProc,
                                         reinterpret_cast<LPARAM>(this));
  if (mainWindow) AfxNoteModalResult(result);
  return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_nIDTemplate = nIDTemplate;
  m_pParentWnd = pParentWnd;
  return CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCE(nIDTemplate),
                            pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr, AfxDlgProc,
                            reinterpret_cast<LPARAM>(this)) != nullptr;
}

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange exchange(this, bSaveAndValidate);
  try {
    // Nothing is rolled back on failure: members stored before the failed check keep their new
    // values.
    DoDataExchange(&exchange);
  } catch (const CUserException&) {
    exchange.FocusFailedControl();
    return FALSE;
  }
  return TRUE;
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
  if (pWndCtrl != nullptr) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->m_hWnd), TRUE);
}

void CDialog::NextDlgCtrl() const { SendMessage(WM_NEXTDLGCTL, 0, FALSE); }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) { return CWnd::PreTranslateMessage(pMsg) || PreTranslateInput(pMsg); }

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_INITDIALOG) {
    *pResult = OnInitDialog();
    return TRUE;
  }
  // The program's own handlers come first, so one that takes IDOK or IDCANCEL keeps OnOK or
  // OnCancel from running.
  if (CWnd::OnWndMsg(message, wParam, lParam, pResult)) return TRUE;
  // What the program left to the default: OK and Cancel.
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      OnCancel();
      return TRUE;
    }
  }
  return FALSE;
}
