// The machine's windows: one table of every window, the registered classes
// and what each window holds. Windows are reached by handle; a window lives
// until DestroyWindow, and only its own thread changes it.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/draw_list.h"
#include "ui/winuser.h"

namespace ui {

// What a control keeps beyond the window: each control kind derives its own.
struct ControlState {
  virtual ~ControlState() = default;
};

struct Window {
  HWND handle = nullptr;
  std::string className;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  HWND parent = nullptr;
  HWND owner = nullptr;
  int id = 0;
  // Child windows: in the parent's client area; others: on the screen.
  RECT rect{};
  DWORD threadId = 0;
  std::string program;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  // DWLP_MSGRESULT, DWLP_DLGPROC and DWLP_USER of a dialog.
  std::array<LONG_PTR, 3> dialogLongs{};
  HMENU menu = nullptr;
  std::array<HICON, 2> icons{};
  bool enabled = true;
  bool visible = false;
  bool iconic = false;
  bool redraw = true;
  // Repaints the window would have had: changes while drawing is on, and the
  // one that ends a locked stretch.
  int repaints = 0;
  bool destroying = false;
  // Made with HWND_MESSAGE as its parent: never shown, not top-level.
  bool messageOnly = false;
  std::vector<HWND> children;  // in creation order, which is the tab order
  std::unique_ptr<ControlState> control;
  DrawList drawList;
};

// The lock over the window table, the class table and the queues.
std::mutex& ModelMutex();

// The window, or null for a handle that names none.
Window* FindWindowRecord(HWND handle);
// The thread that made the window, or 0 for a handle that names none: for
// callers on other threads, whose window may go at any moment.
DWORD WindowThreadId(HWND handle);
// The window; a handle that names none stops the machine, naming `what`.
Window& WindowRecord(HWND handle, const char* what);

Window& AddWindowRecord(std::unique_ptr<Window> window);
void RemoveWindowRecord(HWND handle);
// Every live window, in creation order.
std::vector<HWND> AllWindows();

template <typename State>
State* ControlOf(HWND handle) {
  Window* window = FindWindowRecord(handle);
  return window != nullptr ? dynamic_cast<State*>(window->control.get()) : nullptr;
}

// Classes: a name compared without regard to case.
struct WindowClass {
  std::string name;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  // Makes the control's state when a window of the class is created.
  std::unique_ptr<ControlState> (*makeState)() = nullptr;
};
const WindowClass* FindWindowClass(std::string_view name);

// Case-insensitive equality of ANSI texts.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
// <0, 0, >0 as the platform compares list texts: without regard to case.
int CompareTextIgnoringCase(std::string_view a, std::string_view b);

// Calls the window's procedure on the calling thread.
LRESULT CallWindowRecord(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
// Tells the parent: WM_COMMAND with the control's id and `code`.
void NotifyParentCommand(HWND control, WORD code);
// Sends WM_NOTIFY to the parent with `header` filled; returns its result.
LRESULT NotifyParent(HWND control, NMHDR& header, UINT code);
// Counts a change of what the window shows.
void NoteRepaint(HWND handle);

// The top-level window a child belongs to (itself for a top-level window).
HWND TopLevelOf(HWND handle);
// Copies `text` into a caller's buffer of `size` characters with a NUL,
// truncating; the number of characters copied.
int CopyTextOut(std::string_view text, LPSTR buffer, int size);

}  // namespace ui
