// Control classes: thin objects over the model's controls' messages.
#pragma once

#include "afx/wnd.h"

// Turns method calls into synchronous control messages sent to the window in m_hWnd, so an object
// must be tied to its control before use. The classes keep no copy of items, selection or
// positions; the control holds that state and each query asks it again. Results are mostly the
// control's own answers cast to the method's type, so its error values reach the caller unchanged.
class CComboBox : public CWnd {
 public:
  int AddString(LPCSTR text) { return Send(CB_ADDSTRING, 0, text); }
  int InsertString(int index, LPCSTR text) { return Send(CB_INSERTSTRING, static_cast<WPARAM>(index), text); }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  // A failed query gives CB_ERR, which is -1 cast to DWORD_PTR, so stored data of that same value
  // cannot be told from an error.
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  // An index of -1 clears the selection, and the control answers CB_ERR for that too.
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int FindStringExact(int start, LPCSTR text) const { return Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), text); }
  int SelectString(int start, LPCSTR text) { return Send(CB_SELECTSTRING, static_cast<WPARAM>(start), text); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  void GetLBText(int index, CString& text) const;

 private:
  int Send(UINT message, WPARAM wParam, LPCSTR text) const {
    return static_cast<int>(SendMessage(message, wParam, reinterpret_cast<LPARAM>(text)));
  }
};

class CListCtrl : public CWnd {
 public:
  int InsertColumn(int column, LPCSTR heading, int format = 0, int width = -1, int subItem = -1);
  int InsertItem(int item, LPCSTR text);
  BOOL DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
  BOOL SetItemText(int item, int subItem, LPCSTR text);
  CString GetItemText(int item, int subItem) const;
  int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
  BOOL EnsureVisible(int item, BOOL partialOK) {
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOK));
  }
  // The zero mask makes the new value replace the whole extended style. To add one style, combine
  // it with GetExtendedStyle first.
  DWORD SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
  }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  int GetColumnWidth(int column) const {
    return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
  }
  // The control uses the font without owning it, so the caller keeps it alive while the control
  // shows it.
  void SetFont(HFONT font, BOOL redraw = TRUE) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw); }
};

class CSpinButtonCtrl : public CWnd {
 public:
  // The upper limit goes in the low word and the lower in the high word: SetRange(0, 100) sends
  // 0x00000064. Each limit has 16 bits.
  void SetRange(int lower, int upper) { SendMessage(UDM_SETRANGE, 0, MAKELONG(upper, lower)); }
  // Only the low 16 bits of pos are sent, so 70000 would arrive as 4464.
  int SetPos(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS, 0, MAKELONG(pos, 0))); }
  int GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS)); }
};

class CToolTipCtrl : public CWnd {
 public:
  ~CToolTipCtrl() override;
  // A tooltip window owned by the parent.
  BOOL Create(CWnd* pParentWnd);
  // The tool is the window; its text is given, or a string id of the program.
  BOOL AddTool(CWnd* pWnd, LPCSTR lpszText);
  BOOL AddTool(CWnd* pWnd, UINT nIDText);
  void Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(bActivate)); }
  void RelayEvent(MSG* pMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg)); }

 private:
  HWND owner_ = nullptr;
};
