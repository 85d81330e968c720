// CWnd: a window of the model seen through an object. Handlers are virtual
// functions named as the library names them; OnWndMsg routes a message to
// them and reports whether it was handled.
#pragma once

#include "afx/cstring.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/gdi.h"
#include "ui/resources.h"

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT
  // A wrapper for a window no object owns; it lives as long as the module.
  static CWnd* FromHandle(HWND hWnd);
  BOOL Attach(HWND hWnd);
  HWND Detach();

  CWnd* GetDlgItem(int id) const;
  CWnd* GetParent() const;
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
  void GetWindowText(CString& text) const;
  void SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemTextA(m_hWnd, id, text); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  CWnd* SetFocus();
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  void CheckRadioButton(int first, int last, int checked) { ::CheckRadioButton(m_hWnd, first, last, checked); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
  }
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendDlgItemMessageA(m_hWnd, id, message, wParam, lParam);
  }
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  void MoveWindow(const RECT& rect, BOOL repaint = TRUE) {
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
  }
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void ScreenToClient(LPRECT rect) const;
  void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, static_cast<WPARAM>(redraw)); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  HICON SetIcon(HICON icon, BOOL big);
  HMENU GetMenu() const { return ::GetMenu(m_hWnd); }
  void CenterWindow();
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);
  virtual BOOL DestroyWindow();

  // The message routing: TRUE when a handler took the message.
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // A message taken from the queue, before it is dispatched: TRUE when the
  // window dealt with it and it goes no further. The default takes none.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Offers the message to the objects of its window and of the windows
  // above it (parents, then owners), up to hWndStop; TRUE when one took it.
  static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);

 protected:
  // Keys and mouse messages of this window and its controls as dialog
  // input (Enter, Escape, Tab).
  BOOL PreTranslateInput(MSG* pMsg);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual void OnTimer(UINT_PTR nIDEvent);
  virtual void OnSize(UINT nType, int cx, int cy);
  virtual void OnPaint();
  virtual void OnDrawItem(int nIDCtl, DRAWITEMSTRUCT* lpDrawItemStruct);
  virtual void OnDestroy();
  virtual void OnClose();
  virtual BOOL OnQueryEndSession();
  virtual void OnEndSession(BOOL bEnding);
  virtual void OnSysColorChange();
  virtual void OnPaletteChanged(CWnd* pFocusWnd);
  virtual void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
  virtual HCURSOR OnQueryDragIcon();
  // Set by the handlers' own defaults: the program left the message to the
  // window's default handling.
  BOOL defaultCalled_ = FALSE;
};

// The window map of this module: the object of a window made by it.
CWnd* AfxFindWindowObject(HWND hWnd);
void AfxMapWindow(HWND hWnd, CWnd* object);
void AfxUnmapWindow(HWND hWnd);
