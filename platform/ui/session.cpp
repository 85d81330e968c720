/*
 * Asks top-level windows whether a session may end and tells them the outcome, passes newly shown
 * top-level windows to one stored handler, and destroys the windows of a given thread. The loops
 * work on handles and look each record up again, because the messages they send run window
 * procedures that may destroy other windows.
 */
#include "ui/session.h"

#include "ui/winuser.h"
#include "window_model.h"

namespace ui {

bool EndSession(SessionEnd reason) {
  const LPARAM flags = reason == SessionEnd::LogOff ? static_cast<LPARAM>(ENDSESSION_LOGOFF) : 0;
  std::vector<std::pair<HWND, bool>> answers;
  for (HWND handle : AllWindows()) {
    Window* window = FindWindowRecord(handle);
    if (window == nullptr || (window->style & WS_CHILD) != 0 || window->messageOnly) continue;
    answers.emplace_back(handle, SendMessageA(handle, WM_QUERYENDSESSION, 0, flags) != 0);
  }
  bool all = true;
  // A refusal does not stop the round, and a window destroyed since it answered is passed over.
  for (const auto& [handle, agreed] : answers) {
    all = all && agreed;
    if (IsWindow(handle)) SendMessageA(handle, WM_ENDSESSION, agreed ? TRUE : FALSE, flags);
  }
  return all;
}

namespace {

WindowShownHandler& ShownHandler() {
  static WindowShownHandler handler;
  return handler;
}

}  // namespace

void SetWindowShownHandler(WindowShownHandler handler) { ShownHandler() = std::move(handler); }

void NoteShown(HWND handle) {
  Window* window = FindWindowRecord(handle);
  if (window == nullptr || window->parent != nullptr || (window->style & WS_CHILD) != 0 || window->messageOnly) return;
  if (ShownHandler()) ShownHandler()(handle);
}

void DestroyThreadWindows(DWORD threadId) {
  for (HWND handle : AllWindows()) {
    Window* window = FindWindowRecord(handle);
    // Children are left out because they go with their parent.
    if (window != nullptr && window->threadId == threadId && window->parent == nullptr) DestroyWindow(handle);
  }
}

}  // namespace ui
