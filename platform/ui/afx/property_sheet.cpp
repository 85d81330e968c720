// Property sheets and pages.
#include "afx/property_sheet.h"

#include "afx/win_app.h"

namespace {

// The sheet this thread is running, until its window has been seen.
thread_local CPropertySheet* sheetBeingMade = nullptr;

// The callback receives no object, so the sheet is found through the thread's pointer. It is
// cleared once used, so a later call cannot attach the same object again.
int CALLBACK SheetInitialized(HWND sheet, UINT message, LPARAM) {
  if (message == PSCB_INITIALIZED && sheetBeingMade != nullptr) {
    sheetBeingMade->AttachSheetWindow(sheet);
    sheetBeingMade = nullptr;
  }
  return 0;
}

// For a page, lParam of WM_INITDIALOG is the page's PROPSHEETPAGEA, not the object as in
// AfxDlgProc; the object's address is in that structure's own lParam.
INT_PTR CALLBACK AfxPropPageProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    AfxMapWindow(hWnd, reinterpret_cast<CPropertyPage*>(reinterpret_cast<PROPSHEETPAGEA*>(lParam)->lParam));
  }
  return AfxRouteDialogMessage(hWnd, message, wParam, lParam);
}

}  // namespace

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) : CDialog(nIDTemplate) {
  HINSTANCE module = AfxGetResourceHandle();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCE(nIDTemplate), RT_DIALOG);
  m_psp.dwSize = sizeof m_psp;
  // The template is passed as a pointer, so the sheet need not look it up in its own module. A
  // template that is not found leaves pResource null, and the constructor reports nothing.
  m_psp.dwFlags = PSP_DLGINDIRECT;
  m_psp.hInstance = module;
  m_psp.pResource = found != nullptr ? static_cast<const DialogTemplate*>(LockResource(LoadResource(module, found)))
                                     : nullptr;
  m_psp.pfnDlgProc = AfxPropPageProc;
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
  if (nIDCaption != 0 && title_.LoadString(nIDCaption)) {
    m_psp.dwFlags |= PSP_USETITLE;
    // Points into title_, so the string must stay unchanged while the structure is in use.
    m_psp.pszTitle = title_;
  }
}

BOOL CPropertyPage::OnSetActive() {
  // The first activation skips the load because OnInitDialog has already filled the controls.
  // Later ones reload them, showing members that another page may have changed.
  if (firstSetActive_) {
    firstSetActive_ = FALSE;
  } else {
    UpdateData(FALSE);
  }
  return TRUE;
}

BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
  // No data are taken here; that is OnKillActive's work.
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

// Replaces CDialog's version, which would call EndDialog on the page's window.
void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

void CPropertyPage::SetModified(BOOL bChanged) {
  ::SendMessageA(::GetParent(m_hWnd), bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

BOOL CPropertyPage::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_NOTIFY) {
    switch (reinterpret_cast<const NMHDR*>(lParam)->code) {
      // The notifications expect opposite senses: -1 refuses activation, while TRUE for
      // PSN_KILLACTIVE keeps the page. The handlers uniformly use TRUE for consent, and it is
      // translated here.
      case PSN_SETACTIVE:
        *pResult = OnSetActive() ? 0 : -1;
        return TRUE;
      case PSN_KILLACTIVE:
        *pResult = OnKillActive() ? FALSE : TRUE;
        return TRUE;
      case PSN_APPLY:
        *pResult = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
        return TRUE;
      case PSN_RESET:
        OnReset();
        *pResult = 0;
        return TRUE;
      default:
        break;
    }
  }
  return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

CPropertySheet::CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : caption_(pszCaption), parent_(pParentWnd) {
  m_psh.dwSize = sizeof m_psh;
  m_psh.nStartPage = iSelectPage;
}

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(static_cast<LPCSTR>(nullptr), pParentWnd, iSelectPage) {
  caption_.LoadString(nIDCaption);
}

// The sheet stores the pointer and never deletes the page, so the caller keeps it alive. DoModal
// builds its handles from this list once, so pages belong here before it runs.
void CPropertySheet::AddPage(CPropertyPage* pPage) { pages_.push_back(pPage); }

int CPropertySheet::GetActiveIndex() const {
  if (m_hWnd == nullptr) return static_cast<int>(m_psh.nStartPage);
  return static_cast<int>(::SendMessageA(m_hWnd, TCM_GETCURSEL, 0, 0));
}

CPropertyPage* CPropertySheet::GetActivePage() const {
  const int index = GetActiveIndex();
  // The range check turns an index of -1 into null, where GetPage would throw.
  return index >= 0 && index < GetPageCount() ? GetPage(index) : nullptr;
}

BOOL CPropertySheet::SetActivePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
  if (m_hWnd == nullptr) {
    m_psh.nStartPage = static_cast<UINT>(nPage);
    return TRUE;
  }
  return static_cast<BOOL>(::SendMessageA(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(nPage), 0));
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (GetPage(i) == pPage) return SetActivePage(i);
  }
  return FALSE;
}

void CPropertySheet::SetTitle(LPCSTR lpszText) {
  caption_ = lpszText;
  if (m_hWnd != nullptr) ::SetWindowTextA(m_hWnd, caption_);
}

INT_PTR CPropertySheet::DoModal() {
  const bool mainWindow = AfxGetMainWnd() == this;
  const AfxModalFilter filter;
  handles_.clear();
  // Handles are made anew for each run, since a finished sheet has destroyed the previous ones.
  for (CPropertyPage* page : pages_) handles_.push_back(CreatePropertySheetPageA(&page->m_psp));
  m_psh.dwFlags |= PSH_USECALLBACK;
  m_psh.pfnCallback = SheetInitialized;
  m_psh.hwndParent = parent_ != nullptr ? parent_->m_hWnd : nullptr;
  m_psh.hInstance = AfxGetResourceHandle();
  m_psh.pszCaption = caption_;
  m_psh.nPages = static_cast<UINT>(handles_.size());
  // Points into the vector's storage, so handles_ must not change until PropertySheetA returns.
  m_psh.phpage = handles_.data();
  sheetBeingMade = this;
  const INT_PTR shown = PropertySheetA(&m_psh);
  // If the sheet failed before its callback ran, the pointer is still set and would outlive this
  // call.
  sheetBeingMade = nullptr;
  // The sheet destroyed the pages it was given.
  handles_.clear();
  // Maps the sheet's answer to dialog results: -1 stays -1, 0 becomes IDCANCEL, and 1 or any other
  // positive value becomes IDOK.
  const INT_PTR result = shown < 0 ? -1 : shown > 0 ? IDOK : IDCANCEL;
  if (mainWindow) AfxNoteModalResult(result);
  return result;
}

BOOL CPropertySheet::PreTranslateMessage(MSG* pMsg) {
  return CWnd::PreTranslateMessage(pMsg) || PreTranslateInput(pMsg);
}

void CPropertySheet::AttachSheetWindow(HWND sheet) {
  // Mapped before the procedure is replaced, because SheetWndProc finds the object through the
  // map.
  AfxMapWindow(sheet, this);
  sheetProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SheetWndProc)));
}

// The sheet's own window: the object's handlers first, the sheet's default
// for what they leave.
LRESULT CALLBACK CPropertySheet::SheetWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* sheet = static_cast<CPropertySheet*>(AfxFindWindowObject(hWnd));
  if (sheet == nullptr) return DefWindowProcA(hWnd, message, wParam, lParam);
  const WNDPROC original = sheet->sheetProc_;
  LRESULT result = 0;
  // WM_NCDESTROY skips the object's handlers, unlike in AfxRouteDialogMessage, so the cleanup
  // below cannot be bypassed.
  if (message != WM_NCDESTROY && sheet->OnWndMsg(message, wParam, lParam, &result)) return result;
  if (message == WM_NCDESTROY) {
    AfxUnmapWindow(hWnd);
    AfxMainWindowGone(sheet);
    sheet->m_hWnd = nullptr;
  }
  // Uses the local copy of the procedure, so the object is not touched after its window is
  // unmapped and cleared.
  return CallWindowProcA(original, hWnd, message, wParam, lParam);
}
