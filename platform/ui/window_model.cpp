/*
 * Keeps windows and window classes in one process-wide table behind a single non-recursive mutex,
 * with handle lookup, messages to windows and their parents, and the Win32 class calls on top.
 * Window lookups hold the lock just for the search, so window procedures run without it and may
 * call back in here. Code that already holds the lock must use FindClassLocked or the containers
 * directly, as calling FindWindowRecord there would lock the mutex twice.
 */
#include "window_model.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "builtin_classes.h"
#include "ntctl/fatal.h"
#include "win32/errors.h"

namespace ui {
namespace {

struct Tables {
  std::mutex mutex;
  std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
  std::uintptr_t nextHandle = 0x10010;
  std::vector<WindowClass> classes;
  bool builtInsAdded = false;
};

Tables& T() {
  static Tables tables;
  return tables;
}

std::uintptr_t Key(HWND handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

std::mutex& ModelMutex() { return T().mutex; }

Window* FindWindowRecord(HWND handle) {
  std::lock_guard lock(T().mutex);
  auto found = T().windows.find(Key(handle));
  return found != T().windows.end() ? found->second.get() : nullptr;
}

// Reads the id while the lock is held instead of going through FindWindowRecord, whose pointer
// could dangle by the time a caller on another thread reads it.
DWORD WindowThreadId(HWND handle) {
  std::lock_guard lock(T().mutex);
  auto found = T().windows.find(Key(handle));
  return found != T().windows.end() ? found->second->threadId : 0;
}

Window& WindowRecord(HWND handle, const char* what) {
  Window* window = FindWindowRecord(handle);
  NT_ASSERT_MSG(window != nullptr, "%s: %p is not a window", what, static_cast<void*>(handle));
  return *window;
}

Window& AddWindowRecord(std::unique_ptr<Window> window) {
  std::lock_guard lock(T().mutex);
  // Handles are even numbers that never come back, as a stale handle must
  // not reach a newer window.
  window->handle = reinterpret_cast<HWND>(T().nextHandle);
  // The first window gets 0x10010 and the second 0x10012. Since handles only grow, the map's key
  // order is also creation order, which AllWindows relies on.
  T().nextHandle += 2;
  Window& added = *window;
  T().windows.emplace(Key(added.handle), std::move(window));
  return added;
}

void RemoveWindowRecord(HWND handle) {
  // Declared outside the locked block so that the Window and its control state are destroyed after
  // the mutex is released; a destructor that looked up a window under the lock would deadlock.
  std::unique_ptr<Window> removed;
  {
    std::lock_guard lock(T().mutex);
    auto found = T().windows.find(Key(handle));
    if (found == T().windows.end()) return;
    removed = std::move(found->second);
    T().windows.erase(found);
  }
}

std::vector<HWND> AllWindows() {
  std::lock_guard lock(T().mutex);
  std::vector<HWND> handles;
  for (const auto& [key, window] : T().windows) handles.push_back(window->handle);
  return handles;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) { return CompareTextIgnoringCase(a, b) == 0 && a.size() == b.size(); }

// A shorter text that matches so far sorts first: "ab" against "ABC" is equal for two bytes and
// then gives -1. The casts to unsigned char are needed because tolower is undefined for negative
// values other than EOF.
int CompareTextIgnoringCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

// The caller must hold the mutex. The first call adds the built-in classes ahead of its search, so
// RegisterClassA checks a new name against them too.
WindowClass* FindClassLocked(std::string_view name) {
  Tables& t = T();
  if (!t.builtInsAdded) {
    t.builtInsAdded = true;
    for (const BuiltInClass& builtIn : BuiltInClasses()) {
      WindowClass added;
      added.name = builtIn.name;
      added.proc = builtIn.proc;
      added.makeState = builtIn.makeState;
      t.classes.push_back(std::move(added));
    }
  }
  for (WindowClass& c : t.classes) {
    if (SameTextIgnoringCase(c.name, name)) return &c;
  }
  return nullptr;
}

}  // namespace

const WindowClass* FindWindowClass(std::string_view name) {
  std::lock_guard lock(T().mutex);
  return FindClassLocked(name);
}

LRESULT CallWindowRecord(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindowRecord(handle);
  if (window == nullptr) return 0;
  return window->proc(handle, message, wParam, lParam);
}

void NotifyParentCommand(HWND control, WORD code) {
  Window* window = FindWindowRecord(control);
  if (window == nullptr || window->parent == nullptr) return;
  // The id goes in the low word of wParam and the code in the high word: id 5 with code 1 gives
  // 0x10005.
  SendMessageA(window->parent, WM_COMMAND, MAKEWPARAM(window->id, code), reinterpret_cast<LPARAM>(control));
}

LRESULT NotifyParent(HWND control, NMHDR& header, UINT code) {
  Window* window = FindWindowRecord(control);
  if (window == nullptr || window->parent == nullptr) return 0;
  header.hwndFrom = control;
  header.idFrom = static_cast<UINT_PTR>(window->id);
  header.code = code;
  return SendMessageA(window->parent, WM_NOTIFY, static_cast<WPARAM>(window->id), reinterpret_cast<LPARAM>(&header));
}

void NoteRepaint(HWND handle) {
  Window* window = FindWindowRecord(handle);
  if (window != nullptr && window->redraw) ++window->repaints;
}

// Climbs only while the window has WS_CHILD and a parent. If the parent's record is gone, the last
// window reached is the answer; an unknown handle gives null.
HWND TopLevelOf(HWND handle) {
  Window* window = FindWindowRecord(handle);
  while (window != nullptr && (window->style & WS_CHILD) != 0 && window->parent != nullptr) {
    Window* parent = FindWindowRecord(window->parent);
    if (parent == nullptr) break;
    window = parent;
  }
  return window != nullptr ? window->handle : nullptr;
}

int CopyTextOut(std::string_view text, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // One place is kept for the NUL: "Button" into a buffer of 4 copies "But" and returns 3.
  const int copied = std::min(static_cast<int>(text.size()), size - 1);
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(copied));
  buffer[copied] = '\0';
  return copied;
}

}  // namespace ui

using ui::T;

ATOM RegisterClassA(const WNDCLASSA* lpWndClass) {
  if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr || lpWndClass->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(T().mutex);
  // The check and the insertion share one lock, so two threads cannot both register the same name.
  if (ui::FindClassLocked(lpWndClass->lpszClassName) != nullptr) {
    SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
    return 0;
  }
  ui::WindowClass added;
  added.name = lpWndClass->lpszClassName;
  added.proc = lpWndClass->lpfnWndProc;
  added.instance = lpWndClass->hInstance;
  added.icon = lpWndClass->hIcon;
  T().classes.push_back(std::move(added));
  return static_cast<ATOM>(0xC000 + T().classes.size());
}

BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  std::lock_guard lock(T().mutex);
  auto& classes = T().classes;
  auto found = std::find_if(classes.begin(), classes.end(),
                            [&](const ui::WindowClass& c) { return ui::SameTextIgnoringCase(c.name, lpClassName); });
  // A class with a makeState function cannot be unregistered; RegisterClassA leaves that field
  // null, so the classes it adds can be.
  if (found == classes.end() || found->makeState != nullptr) return FALSE;
  classes.erase(found);
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR lpClassName, WNDCLASSA* lpWndClass) {
  std::lock_guard lock(T().mutex);
  const ui::WindowClass* c = ui::FindClassLocked(lpClassName);
  if (c == nullptr || lpWndClass == nullptr) return FALSE;
  *lpWndClass = WNDCLASSA{};
  lpWndClass->lpfnWndProc = c->proc;
  lpWndClass->hInstance = c->instance;
  lpWndClass->hIcon = c->icon;
  lpWndClass->lpszClassName = lpClassName;
  return TRUE;
}

int GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
  ui::Window* window = ui::FindWindowRecord(hWnd);
  return window != nullptr ? ui::CopyTextOut(window->className, lpClassName, nMaxCount) : 0;
}
