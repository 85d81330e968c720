// Property sheets and their pages. A page may come from another module (a
// library's page object): it carries its own template and dialog procedure.
#pragma once

#include <vector>

#include "afx/dialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  // The template is looked up now, in the resources of the module that
  // makes the page; nIDCaption names the tab's title, else the template's
  // caption is the title.
  explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);

  PROPSHEETPAGEA m_psp{};

  // TRUE lets the page be shown.
  virtual BOOL OnSetActive();
  // TRUE lets the page be left: its data are taken and checked.
  virtual BOOL OnKillActive();
  // TRUE accepts OK or Apply; FALSE keeps the sheet open on this page.
  virtual BOOL OnApply();
  virtual void OnReset();
  // Pages do not end the sheet.
  void OnOK() override;
  void OnCancel() override;
  // Enables the sheet's Apply button, or disables it.
  void SetModified(BOOL bChanged = TRUE);

  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

 private:
  BOOL firstSetActive_ = TRUE;
  CString title_;
};

class CPropertySheet : public CWnd {
 public:
  explicit CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);

  PROPSHEETHEADERA m_psh{};

  void AddPage(CPropertyPage* pPage);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int nPage) const { return pages_.at(static_cast<std::size_t>(nPage)); }
  int GetActiveIndex() const;
  CPropertyPage* GetActivePage() const;
  // Before the sheet runs: its start page; while it runs: PSM_SETCURSEL.
  BOOL SetActivePage(int nPage);
  BOOL SetActivePage(CPropertyPage* pPage);
  void SetTitle(LPCSTR lpszText);
  // IDOK after OK, IDCANCEL after Cancel, -1 when the sheet could not be made.
  virtual INT_PTR DoModal();
  // The sheet's keys: Enter, Escape and Tab.
  BOOL PreTranslateMessage(MSG* pMsg) override;

  // The sheet's window, once its first page has been made.
  void AttachSheetWindow(HWND sheet);

 private:
  static LRESULT CALLBACK SheetWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::vector<CPropertyPage*> pages_;
  std::vector<HPROPSHEETPAGE> handles_;
  CString caption_;
  CWnd* parent_;
  WNDPROC sheetProc_ = nullptr;
};
