// CWnd: handle wrapping, the window map and the message routing.
#include "afx/wnd.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

struct WindowMap {
  std::mutex lock;
  std::map<HWND, CWnd*> objects;
  std::map<HWND, std::unique_ptr<CWnd>> wrappers;
};

// Built on first use, so it is ready even for static objects that map windows before main.
WindowMap& Map() {
  static WindowMap map;
  return map;
}

}  // namespace

// Gives null for a window without a mapped object and, unlike FromHandle, never makes a wrapper.
CWnd* AfxFindWindowObject(HWND hWnd) {
  std::lock_guard guard(Map().lock);
  auto found = Map().objects.find(hWnd);
  return found != Map().objects.end() ? found->second : nullptr;
}

// The map does not own the object, so AfxUnmapWindow must be called before the object goes away.
// Mapping a handle again replaces the earlier object.
void AfxMapWindow(HWND hWnd, CWnd* object) {
  object->m_hWnd = hWnd;
  std::lock_guard guard(Map().lock);
  Map().objects[hWnd] = object;
}

void AfxUnmapWindow(HWND hWnd) {
  std::lock_guard guard(Map().lock);
  Map().objects.erase(hWnd);
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  if (CWnd* object = AfxFindWindowObject(hWnd)) return object;
  // Taken only after AfxFindWindowObject has returned, because that function locks the same
  // non-recursive mutex and would deadlock.
  std::lock_guard guard(Map().lock);
  // Indexing adds an empty slot the first time; later calls for the handle get the same wrapper
  // back.
  std::unique_ptr<CWnd>& wrapper = Map().wrappers[hWnd];
  if (!wrapper) {
    wrapper = std::make_unique<CWnd>();
    wrapper->m_hWnd = hWnd;
  }
  return wrapper.get();
}

// Sets the handle only and does not enter the map, so FromHandle will not find this object. An
// object that already has a window refuses another.
BOOL CWnd::Attach(HWND hWnd) {
  if (hWnd == nullptr || m_hWnd != nullptr) return FALSE;
  m_hWnd = hWnd;
  return TRUE;
}

// The window itself lives on; the caller takes over the handle.
HWND CWnd::Detach() {
  HWND detached = m_hWnd;
  m_hWnd = nullptr;
  return detached;
}

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

void CWnd::GetWindowText(CString& text) const {
  char buffer[4096];
  // Text beyond 4095 characters is cut off, and a failed call gives an empty string.
  const int length = ::GetWindowTextA(m_hWnd, buffer, sizeof buffer);
  text = CString(std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0)));
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }

void CWnd::ScreenToClient(LPRECT rect) const {
  POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
  for (POINT& corner : corners) ::ScreenToClient(m_hWnd, &corner);
  *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

// Centres on the whole screen, not on the parent: a 400 wide window on a 1024 wide screen starts
// at 312.
void CWnd::CenterWindow() {
  RECT window{};
  GetWindowRect(&window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  MoveWindow((GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width,
             height);
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) { return ::MessageBoxA(m_hWnd, text, caption, type); }

BOOL CWnd::DestroyWindow() { return ::DestroyWindow(m_hWnd); }

// FALSE lets the walk go on to the parent window.
BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Offers the message to the target window and then to each parent, up to and including hWndStop,
// until one claims it. Windows without a mapped object are passed over, and a thread message with
// a null hwnd is never claimed.
BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
  for (HWND hWnd = pMsg->hwnd; hWnd != nullptr; hWnd = ::GetParent(hWnd)) {
    CWnd* object = AfxFindWindowObject(hWnd);
    if (object != nullptr && object->PreTranslateMessage(pMsg)) return TRUE;
    if (hWnd == hWndStop) break;
  }
  return FALSE;
}

// Only keyboard and mouse messages are tried as dialog input; anything else is left for normal
// dispatch.
BOOL CWnd::PreTranslateInput(MSG* pMsg) {
  const bool key = pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST;
  const bool mouse = pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST;
  return (key || mouse) && IsDialogMessageA(m_hWnd, pMsg);
}

// Turns a message into a handler call. TRUE means it was handled and *pResult is set; FALSE asks
// the caller for default processing. The base handlers raise defaultCalled_, so an override that
// does not call its base counts as having handled the message.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  defaultCalled_ = FALSE;
  LRESULT result = 0;
  switch (message) {
    case WM_COMMAND:
      result = OnCommand(wParam, lParam);
      // An override can also decline a command simply by returning FALSE without calling the base.
      if (!defaultCalled_ && result == FALSE) defaultCalled_ = TRUE;
      break;
    case WM_NOTIFY:
      // The handler writes its own result, and its return value only says whether it took the
      // notification.
      if (!OnNotify(wParam, lParam, &result)) defaultCalled_ = TRUE;
      break;
    case WM_TIMER:
      OnTimer(wParam);
      break;
    case WM_SIZE:
      OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_PAINT:
      OnPaint();
      break;
    case WM_DRAWITEM:
      OnDrawItem(static_cast<int>(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
      result = TRUE;
      break;
    case WM_DESTROY:
      OnDestroy();
      break;
    case WM_CLOSE:
      OnClose();
      break;
    case WM_QUERYENDSESSION:
      // An override that returns FALSE objects to the session ending.
      result = OnQueryEndSession();
      break;
    case WM_ENDSESSION:
      OnEndSession(static_cast<BOOL>(wParam));
      break;
    case WM_SYSCOLORCHANGE:
      OnSysColorChange();
      break;
    case WM_PALETTECHANGED:
      OnPaletteChanged(FromHandle(reinterpret_cast<HWND>(wParam)));
      break;
    case WM_ACTIVATE:
      OnActivate(LOWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam));
      break;
    case WM_QUERYDRAGICON:
      result = reinterpret_cast<LRESULT>(OnQueryDragIcon());
      break;
    default:
      // *pResult stays untouched for messages that have no handler.
      return FALSE;
  }
  *pResult = result;
  return !defaultCalled_;
}

BOOL CWnd::OnCommand(WPARAM, LPARAM) {
  defaultCalled_ = TRUE;
  return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) {
  defaultCalled_ = TRUE;
  return FALSE;
}

// The base handlers do no work of their own. An override that calls one gets default processing
// only after it has returned, when OnWndMsg reports FALSE.
void CWnd::OnTimer(UINT_PTR) { defaultCalled_ = TRUE; }
void CWnd::OnSize(UINT, int, int) { defaultCalled_ = TRUE; }
void CWnd::OnPaint() { defaultCalled_ = TRUE; }
void CWnd::OnDrawItem(int, DRAWITEMSTRUCT*) { defaultCalled_ = TRUE; }
void CWnd::OnDestroy() { defaultCalled_ = TRUE; }
void CWnd::OnClose() { defaultCalled_ = TRUE; }
void CWnd::OnEndSession(BOOL) { defaultCalled_ = TRUE; }
void CWnd::OnSysColorChange() { defaultCalled_ = TRUE; }
void CWnd::OnPaletteChanged(CWnd*) { defaultCalled_ = TRUE; }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { defaultCalled_ = TRUE; }

// Agrees to the session ending, in line with the default processing it also asks for.
BOOL CWnd::OnQueryEndSession() {
  defaultCalled_ = TRUE;
  return TRUE;
}

HCURSOR CWnd::OnQueryDragIcon() {
  defaultCalled_ = TRUE;
  return nullptr;
}
