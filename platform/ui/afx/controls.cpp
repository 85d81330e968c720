// Control classes.
#include "afx/controls.h"

#include <string>

#include "afx/cstring.h"

void CComboBox::GetLBText(int index, CString& text) const {
  const auto length = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  // A negative length is the combo box's error answer, as for an index outside the list.
  if (length < 0) {
    text.Empty();
    return;
  }
  // One more than the length, for the NUL the control writes; the resize below drops it again.
  std::string buffer(static_cast<std::size_t>(length) + 1, '\0');
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(static_cast<std::size_t>(length));
  text = CString(buffer);
}

// A negative width or subItem means "not given": its mask bit stays clear, and the control ignores
// the field and applies its own default.
int CListCtrl::InsertColumn(int column, LPCSTR heading, int format, int width, int subItem) {
  LVCOLUMNA info{LVCF_TEXT | LVCF_FMT, format, 0, const_cast<LPSTR>(heading), 0, 0};
  if (width >= 0) {
    info.mask |= LVCF_WIDTH;
    info.cx = width;
  }
  if (subItem >= 0) {
    info.mask |= LVCF_SUBITEM;
    info.iSubItem = subItem;
  }
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info)));
}

int CListCtrl::InsertItem(int item, LPCSTR text) {
  LVITEMA info{};
  info.mask = LVIF_TEXT;
  info.iItem = item;
  // The structure has no const text pointer; the control only reads the text on insertion.
  info.pszText = const_cast<LPSTR>(text);
  return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&info)));
}

// The message takes the item from wParam and the column from iSubItem, so neither a mask nor iItem
// is filled in.
BOOL CListCtrl::SetItemText(int item, int subItem, LPCSTR text) {
  LVITEMA info{};
  info.iSubItem = subItem;
  info.pszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info)));
}

CString CListCtrl::GetItemText(int item, int subItem) const {
  // Holds 1023 characters and the NUL; longer text comes back cut. Zero-filled, so a failed
  // request yields an empty string.
  char buffer[1024] = {};
  LVITEMA info{};
  info.iSubItem = subItem;
  info.pszText = buffer;
  info.cchTextMax = sizeof buffer;
  SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info));
  return CString(buffer);
}

CToolTipCtrl::~CToolTipCtrl() {
  // Windows destroys an owned popup together with its owner, so the tip window may be gone before
  // this object.
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

BOOL CToolTipCtrl::Create(CWnd* pParentWnd) {
  // Kept for AddTool, which names this window as the tools' owner; Create therefore has to come
  // first.
  owner_ = pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr;
  m_hWnd = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP, 0, 0, 0, 0, owner_, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  return m_hWnd != nullptr;
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCSTR lpszText) {
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  // TTF_IDISHWND makes uId a window handle, so the whole control is the tool. TTF_SUBCLASS lets
  // the tip watch that window's mouse messages itself, with no relaying by the program.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner_;
  tool.uId = reinterpret_cast<UINT_PTR>(pWnd->m_hWnd);
  tool.lpszText = const_cast<LPSTR>(lpszText);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool)));
}

// A string id that is not found leaves the text empty, and the tool is still added.
BOOL CToolTipCtrl::AddTool(CWnd* pWnd, UINT nIDText) {
  CString text;
  text.LoadString(nIDText);
  return AddTool(pWnd, text);
}
