// Creating and destroying windows and the calls on a window's text, state,
// focus and place.
#include <algorithm>

#include "geometry.h"
#include "message_queue.h"
#include "nt/ps.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/session.h"
#include "win32/errors.h"
#include "win32/threads.h"
#include "window_model.h"

namespace ui {
namespace {

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;

std::string CurrentProgram() {
  PEPROCESS process = PsGetCurrentProcess();
  return process != nullptr ? std::string(process->ImageFileName) : std::string();
}

// WM_SIZE carries the client area, not the outer size. Minimizing leaves the stored rectangle
// alone, so SIZE_MINIMIZED comes with the client size of the restored window.
void SendSize(HWND hwnd, WPARAM kind) {
  RECT client;
  GetClientRect(hwnd, &client);
  SendMessageA(hwnd, WM_SIZE, kind, MAKELPARAM(client.right, client.bottom));
}

bool IsDialogWindow(const Window& window) { return SameTextIgnoringCase(window.className, WC_DIALOG); }

// The dialog a control belongs to, for passing its focus on.
HWND DialogOf(HWND control) {
  // Climbs the parents to the nearest dialog, so a control in a nested dialog finds the inner one.
  // The control itself is not tested, and null means no ancestor is a dialog.
  Window* window = FindWindowRecord(control);
  while (window != nullptr && window->parent != nullptr) {
    Window* parent = FindWindowRecord(window->parent);
    if (parent == nullptr) break;
    if (IsDialogWindow(*parent)) return parent->handle;
    window = parent;
  }
  return nullptr;
}

bool IsSelfOrDescendant(HWND ancestor, HWND handle) {
  for (Window* window = FindWindowRecord(handle); window != nullptr; window = FindWindowRecord(window->parent)) {
    if (window->handle == ancestor) return true;
    if (window->parent == nullptr) break;
  }
  return false;
}

// First half of destruction: it sends the messages but keeps the records, so window procedures can
// still look up their window and state. For a parent P with a child C the order is WM_DESTROY to
// P, WM_DESTROY and WM_NCDESTROY to C, then WM_NCDESTROY to P.
void DestroyTree(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  if (window == nullptr || window->destroying) return;
  // Set before any message goes out, so that a handler which destroys the same window again does
  // not start a second round.
  window->destroying = true;
  window->visible = false;
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  // Copied because a child's handlers may change the parent's list during the loop.
  const std::vector<HWND> children = window->children;
  for (HWND child : children) DestroyTree(child);
  SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
}

// Second half of destruction, run once the whole tree has had its messages: it removes the records
// from the leaves upwards.
void RemoveTree(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  if (window == nullptr) return;
  for (HWND child : window->children) RemoveTree(child);
  // Timers go before the queues are cleared. In the other order a timer could fire in between and
  // mark itself due for a window that is about to vanish.
  KillWindowTimers(hwnd);
  ForgetWindowInQueues(hwnd);
  RemoveWindowRecord(hwnd);
}

}  // namespace
}  // namespace ui

using ui::FindWindowRecord;
using ui::Window;

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  const ui::WindowClass* windowClass = lpClassName != nullptr ? ui::FindWindowClass(lpClassName) : nullptr;
  if (windowClass == nullptr) {
    SetLastError(ui::ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  const bool messageOnly = hWndParent == HWND_MESSAGE;
  // HWND_MESSAGE is a marker, not a window, so it is replaced by null before the parent lookup,
  // which would otherwise reject it.
  if (messageOnly) hWndParent = nullptr;
  if (hWndParent != nullptr && FindWindowRecord(hWndParent) == nullptr) {
    SetLastError(ui::ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto record = std::make_unique<Window>();
  record->className = windowClass->name;
  record->proc = windowClass->proc;
  record->style = dwStyle;
  record->exStyle = dwExStyle;
  record->text = lpWindowName != nullptr ? lpWindowName : "";
  record->threadId = GetCurrentThreadId();
  record->program = ui::CurrentProgram();
  record->instance = hInstance;
  record->messageOnly = messageOnly;
  record->enabled = (dwStyle & WS_DISABLED) == 0;
  record->iconic = (dwStyle & WS_MINIMIZE) != 0;
  // hMenu has two meanings: a child's numeric id, or the menu of any other window. Likewise
  // hWndParent becomes the parent of a child but only the owner of the rest, and DestroyWindow
  // treats the two relations differently.
  if ((dwStyle & WS_CHILD) != 0) {
    record->parent = hWndParent;
    record->id = static_cast<int>(reinterpret_cast<std::intptr_t>(hMenu));
  } else {
    record->owner = hWndParent;
    record->menu = hMenu;
  }
  // With all four values left at CW_USEDEFAULT the rectangle becomes 0, 0, 400, 300.
  const int x = X == CW_USEDEFAULT ? 0 : X;
  const int y = Y == CW_USEDEFAULT ? 0 : Y;
  const int w = nWidth == CW_USEDEFAULT ? 400 : nWidth;
  const int h = nHeight == CW_USEDEFAULT ? 300 : nHeight;
  record->rect = RECT{x, y, x + w, y + h};
  // The control state must exist before WM_CREATE, since a control procedure such as StaticProc
  // fills it there and falls back to DefWindowProcA without it.
  if (windowClass->makeState != nullptr) record->control = windowClass->makeState();
  Window& window = ui::AddWindowRecord(std::move(record));
  const HWND hwnd = window.handle;
  // Linked before WM_CREATE is sent, so the handler already finds the window among its parent's
  // children, and DestroyWindow can unlink it if creation fails.
  if (window.parent != nullptr) ui::WindowRecord(window.parent, "CreateWindowEx").children.push_back(hwnd);

  // The structure lists height before width and y before x, hence the reversed order.
  CREATESTRUCTA create{lpParam, hInstance, hMenu, hWndParent, h, w, y, x, static_cast<LONG>(dwStyle),
                       lpWindowName, lpClassName, dwExStyle};
  // An answer of -1 refuses creation: the window is destroyed again and the caller gets null.
  if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  ui::SendSize(hwnd, SIZE_RESTORED);
  // Looked up again because the WM_CREATE or WM_SIZE handler may have destroyed the window. A
  // window created visible gets no WM_SHOWWINDOW, but the shown handler is still told.
  if ((dwStyle & WS_VISIBLE) != 0 && FindWindowRecord(hwnd) != nullptr) {
    FindWindowRecord(hwnd)->visible = true;
    ui::NoteShown(hwnd);
  }
  return hwnd;
}

// Destroys in a fixed order: owned windows, focus, messages to the tree, the link from the parent,
// and last the records.
BOOL DestroyWindow(HWND hWnd) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) {
    SetLastError(ui::ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A call from inside the window's own destruction reports success and leaves the work to the
  // outer call.
  if (window->destroying) return TRUE;
  // Windows it owns go first, as they cannot outlive it.
  for (HWND other : ui::AllWindows()) {
    // The handle list is a snapshot, and destroying one owned window may already have taken others
    // with it.
    Window* owned = FindWindowRecord(other);
    if (owned != nullptr && owned->owner == hWnd) DestroyWindow(other);
  }
  const DWORD thread = window->threadId;
  const HWND focus = ui::ThreadFocus(thread);
  // The focus is dropped also when a descendant holds it, so the thread does not keep a handle to
  // a removed window. No WM_KILLFOCUS is sent here.
  if (focus != nullptr && ui::IsSelfOrDescendant(hWnd, focus)) ui::SetThreadFocus(thread, nullptr);
  const HWND parent = window->parent;
  ui::DestroyTree(hWnd);
  // The parent is looked up afresh because the handlers just run may have destroyed it. Unlinking
  // leaves no dead handle in its list of children.
  if (Window* parentWindow = FindWindowRecord(parent)) std::erase(parentWindow->children, hWnd);
  ui::RemoveTree(hWnd);
  return TRUE;
}

BOOL IsWindow(HWND hWnd) { return FindWindowRecord(hWnd) != nullptr ? TRUE : FALSE; }

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) return 0;
  switch (Msg) {
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_SETTEXT:
      // A null text clears the title.
      window->text = lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "";
      ui::NoteRepaint(hWnd);
      return TRUE;
    case WM_GETTEXT:
      return ui::CopyTextOut(window->text, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->text.size());
    case WM_QUERYENDSESSION:
      // A window that does not handle the question agrees, so EndSession is held up only by an
      // explicit refusal.
      return TRUE;
    case WM_SETREDRAW:
      window->redraw = wParam != 0;
      // Turning redraw back on counts as one repaint; turning it off counts none.
      if (window->redraw) ++window->repaints;
      return 0;
    case WM_SETICON: {
      // Slot 0 holds the small icon and slot 1 the icon of any other kind, which is also the one
      // WM_QUERYDRAGICON returns.
      HICON& slot = window->icons[wParam == ICON_SMALL ? 0 : 1];
      HICON previous = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(window->icons[1]);
    case WM_LBUTTONDOWN:
      if (window->enabled) SetFocus(hWnd);
      return 0;
    default:
      return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc != nullptr ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// Zero can be a real value as well as a failure. Success does not reset the last error, so a
// caller must clear it beforehand to tell the two apart.
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) {
    SetLastError(ui::ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(window->parent != nullptr ? window->parent : window->owner);
    case GWLP_USERDATA: return window->userData;
    case GWL_STYLE: return static_cast<LONG_PTR>(window->style | (window->visible ? WS_VISIBLE : 0) |
                                                 (window->enabled ? 0 : WS_DISABLED));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(window->exStyle);
    case GWLP_ID: return window->id;
    case DWLP_MSGRESULT:
    case DWLP_DLGPROC:
    case DWLP_USER:
      // The dialog offsets are 0, 8 and 16 with 8-byte pointers, so dividing by 8 gives slots 0, 1
      // and 2. On a window of another class these indexes count as invalid.
      if (ui::IsDialogWindow(*window)) return window->dialogLongs[static_cast<std::size_t>(nIndex / 8)];
      break;
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) {
    SetLastError(ui::ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Read before the switch, because each successful case returns the value it replaces.
  const LONG_PTR previous = GetWindowLongPtrA(hWnd, nIndex);
  // GWLP_HINSTANCE and GWLP_HWNDPARENT can be read but have no case here, so setting them fails
  // with ERROR_INVALID_PARAMETER.
  switch (nIndex) {
    case GWLP_WNDPROC: window->proc = reinterpret_cast<WNDPROC>(dwNewLong); return previous;
    case GWLP_USERDATA: window->userData = dwNewLong; return previous;
    case GWL_STYLE:
      // Visibility and enabling live in fields of their own, so writing the style neither shows
      // nor disables the window; ShowWindow and EnableWindow do that.
      window->style = static_cast<DWORD>(dwNewLong) & ~(WS_VISIBLE | WS_DISABLED);
      return previous;
    case GWL_EXSTYLE: window->exStyle = static_cast<DWORD>(dwNewLong); return previous;
    case GWLP_ID: window->id = static_cast<int>(dwNewLong); return previous;
    case DWLP_MSGRESULT:
    case DWLP_DLGPROC:
    case DWLP_USER:
      if (ui::IsDialogWindow(*window)) {
        window->dialogLongs[static_cast<std::size_t>(nIndex / 8)] = dwNewLong;
        return previous;
      }
      break;
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

HWND GetParent(HWND hWnd) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) return nullptr;
  // The style decides which relation is reported: a child names its parent, any other window its
  // owner, which may be null.
  return (window->style & WS_CHILD) != 0 ? window->parent : window->owner;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) return nullptr;
  if (uCmd == GW_OWNER) return window->owner;
  if (uCmd == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
  // Siblings are known only through a common parent, in the order they were created. A window
  // without a parent therefore has no next or previous one.
  Window* parent = FindWindowRecord(window->parent);
  if (parent == nullptr) return nullptr;
  auto& siblings = parent->children;
  auto at = std::find(siblings.begin(), siblings.end(), hWnd);
  if (uCmd == GW_HWNDNEXT) return at + 1 < siblings.end() ? *(at + 1) : nullptr;
  if (uCmd == GW_HWNDPREV) return at != siblings.begin() ? *(at - 1) : nullptr;
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) return 0;
  if (lpdwProcessId != nullptr) *lpdwProcessId = 0;
  return window->threadId;
}

// MapWindowPoints reads a null window as screen coordinates, so this result can be passed to it
// directly.
HWND GetDesktopWindow() { return nullptr; }

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  if (FindWindowRecord(hWnd) == nullptr) return FALSE;
  // Goes through the message instead of writing the record, so a control with its own WM_SETTEXT
  // handling sees the change.
  return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0 ? TRUE : FALSE;
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  if (FindWindowRecord(hWnd) == nullptr) return 0;
  return static_cast<int>(SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                       reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthA(HWND hWnd) {
  if (FindWindowRecord(hWnd) == nullptr) return 0;
  return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) return FALSE;
  // The result tells whether the window was disabled before the call, not whether the call
  // succeeded.
  const BOOL wasDisabled = window->enabled ? FALSE : TRUE;
  const bool enable = bEnable != FALSE;
  // Without a change no message is sent and the focus stays put.
  if (window->enabled == enable) return wasDisabled;
  window->enabled = enable;
  ui::NoteRepaint(hWnd);
  if (!enable && ui::ThreadFocus(window->threadId) == hWnd) {
    // A disabled control cannot keep the focus: it goes to the next one.
    const HWND dialog = ui::DialogOf(hWnd);
    const HWND next = dialog != nullptr ? GetNextDlgTabItem(dialog, hWnd, FALSE) : nullptr;
    if (next != nullptr && next != hWnd) {
      SetFocus(next);
    } else {
      // The focus is cleared before WM_KILLFOCUS, so a handler that asks for it no longer finds
      // this window. This path is taken outside a dialog or when no other control can take the
      // focus.
      ui::SetThreadFocus(window->threadId, nullptr);
      SendMessageA(hWnd, WM_KILLFOCUS, 0, 0);
    }
  }
  SendMessageA(hWnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  Window* window = FindWindowRecord(hWnd);
  return window != nullptr && window->enabled ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) return FALSE;
  // Returned at the end: the earlier visibility, not success.
  const BOOL wasVisible = window->visible ? TRUE : FALSE;
  const bool show = nCmdShow != SW_HIDE;
  // Minimizing also counts as showing, so a hidden window minimized this way becomes visible and
  // iconic in one call.
  const bool iconic = nCmdShow == SW_MINIMIZE || nCmdShow == SW_SHOWMINIMIZED;
  const bool restore = nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL;
  // WM_SHOWWINDOW and the shown handler follow a real change only; showing a visible window again
  // merely notes a repaint.
  if (window->visible != show) {
    window->visible = show;
    SendMessageA(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (show) ui::NoteShown(hWnd);
  }
  if (iconic && !window->iconic) {
    window->iconic = true;
    ui::SendSize(hWnd, SIZE_MINIMIZED);
  } else if (restore && window->iconic) {
    window->iconic = false;
    ui::SendSize(hWnd, SIZE_RESTORED);
  }
  ui::NoteRepaint(hWnd);
  return wasVisible;
}

BOOL IsWindowVisible(HWND hWnd) {
  // A window counts as visible only if its ancestors are too, so a child with its own flag set
  // still answers FALSE under a hidden parent.
  for (Window* window = FindWindowRecord(hWnd); window != nullptr; window = FindWindowRecord(window->parent)) {
    if (!window->visible) return FALSE;
    if (window->parent == nullptr) return TRUE;
  }
  return FALSE;
}

BOOL IsIconic(HWND hWnd) {
  Window* window = FindWindowRecord(hWnd);
  return window != nullptr && window->iconic ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hWnd) {
  if (FindWindowRecord(hWnd) == nullptr) return FALSE;
  // WM_PAINT is sent at once, whether or not a repaint was noted before.
  SendMessageA(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL) {
  if (FindWindowRecord(hWnd) == nullptr) return FALSE;
  // The rectangle and the erase flag are ignored: the window is noted for repaint as a whole.
  ui::NoteRepaint(hWnd);
  return TRUE;
}

HWND SetFocus(HWND hWnd) {
  const DWORD self = GetCurrentThreadId();
  const HWND previous = ui::ThreadFocus(self);
  if (previous == hWnd) return previous;
  // Null is allowed and clears the focus; an unknown handle leaves it where it was.
  if (hWnd != nullptr && FindWindowRecord(hWnd) == nullptr) return nullptr;
  // Stored before either message, so handlers that call GetFocus see the new owner. The focus
  // belongs to the calling thread, even if the window was made by another.
  ui::SetThreadFocus(self, hWnd);
  if (previous != nullptr && FindWindowRecord(previous) != nullptr) {
    SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  }
  if (hWnd != nullptr) SendMessageA(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() { return ui::ThreadFocus(GetCurrentThreadId()); }

HWND SetActiveWindow(HWND hWnd) {
  const DWORD self = GetCurrentThreadId();
  const HWND previous = ui::ThreadActiveWindow(self);
  if (previous == hWnd) return previous;
  // Follows the same order as SetFocus: the new window is stored first, then the old one hears
  // WA_INACTIVE and the new one WA_ACTIVE.
  ui::SetThreadActiveWindow(self, hWnd);
  if (previous != nullptr && FindWindowRecord(previous) != nullptr) {
    SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hWnd));
  }
  if (hWnd != nullptr) SendMessageA(hWnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
  return previous;
}

HWND GetActiveWindow() { return ui::ThreadActiveWindow(GetCurrentThreadId()); }

BOOL SetForegroundWindow(HWND hWnd) {
  if (FindWindowRecord(hWnd) == nullptr) return FALSE;
  // Being in the foreground means no more here than being the calling thread's active window.
  SetActiveWindow(hWnd);
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) return FALSE;
  const RECT old = window->rect;
  window->rect = RECT{X, Y, X + nWidth, Y + nHeight};
  ui::NoteRepaint(hWnd);
  // Each message follows its own kind of change. Moving a window of 100 by 50 from x 10 to x 20
  // sends WM_MOVE but no WM_SIZE, as both differences stay the same.
  if (old.left != X || old.top != Y) SendMessageA(hWnd, WM_MOVE, 0, MAKELPARAM(X, Y));
  if (old.right - old.left != nWidth || old.bottom - old.top != nHeight) ui::SendSize(hWnd, SIZE_RESTORED);
  return TRUE;
}

BOOL SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) return FALSE;
  const RECT r = window->rect;
  // The kept values are filled in from the current rectangle, so MoveWindow sees no change in them
  // and sends no message for that part. The stacking position and the other flags are ignored.
  if ((uFlags & SWP_NOMOVE) != 0) {
    X = r.left;
    Y = r.top;
  }
  if ((uFlags & SWP_NOSIZE) != 0) {
    cx = r.right - r.left;
    cy = r.bottom - r.top;
  }
  return MoveWindow(hWnd, X, Y, cx, cy, TRUE);
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr || lpRect == nullptr) return FALSE;
  *lpRect = ui::ScreenRectOf(*window);
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr || lpRect == nullptr) return FALSE;
  const RECT insets = ui::ClientInsets(*window);
  // The client area starts at 0, 0 and is what the frame leaves over. A width of 10 with insets of
  // 4 and 8 would give -2, so it is raised to 0.
  const LONG width = window->rect.right - window->rect.left - insets.left - insets.right;
  const LONG height = window->rect.bottom - window->rect.top - insets.top - insets.bottom;
  *lpRect = RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
  return TRUE;
}

namespace {
POINT ClientOrigin(HWND hWnd) {
  Window* window = FindWindowRecord(hWnd);
  if (window == nullptr) return POINT{0, 0};
  const RECT screen = ui::ScreenRectOf(*window);
  const RECT insets = ui::ClientInsets(*window);
  // The client area's top left corner in screen coordinates, which the conversions below add or
  // subtract.
  return POINT{screen.left + insets.left, screen.top + insets.top};
}
}  // namespace

BOOL ScreenToClient(HWND hWnd, POINT* lpPoint) {
  if (FindWindowRecord(hWnd) == nullptr || lpPoint == nullptr) return FALSE;
  const POINT origin = ClientOrigin(hWnd);
  lpPoint->x -= origin.x;
  lpPoint->y -= origin.y;
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, POINT* lpPoint) {
  if (FindWindowRecord(hWnd) == nullptr || lpPoint == nullptr) return FALSE;
  const POINT origin = ClientOrigin(hWnd);
  lpPoint->x += origin.x;
  lpPoint->y += origin.y;
  return TRUE;
}

int MapWindowPoints(HWND hWndFrom, HWND hWndTo, POINT* lpPoints, UINT cPoints) {
  const POINT from = hWndFrom != nullptr ? ClientOrigin(hWndFrom) : POINT{0, 0};
  const POINT to = hWndTo != nullptr ? ClientOrigin(hWndTo) : POINT{0, 0};
  // Goes through the screen in one step: add the source origin, subtract the target's. From an
  // origin at 100, 50 to one at 30, 20 the shift is 70, 30, so the point 5, 5 becomes 75, 35.
  const LONG dx = from.x - to.x;
  const LONG dy = from.y - to.y;
  for (UINT i = 0; i < cPoints; ++i) {
    lpPoints[i].x += dx;
    lpPoints[i].y += dy;
  }
  // The shift is packed into two 16-bit halves, so a negative one must be read back as a signed
  // short.
  return MAKELONG(dx, dy);
}
