// The end of the user's session: at the machine's shutdown and at a log-off
// of its user every top-level window is asked whether it may end.
#pragma once

#include <functional>

#include "ui/winuser.h"

namespace ui {

enum class SessionEnd { Shutdown, LogOff };

// Sends WM_QUERYENDSESSION to every top-level window, then WM_ENDSESSION
// with each window's own answer. True when every window agreed.
bool EndSession(SessionEnd reason);

// Called on the showing thread when a top-level window becomes visible. The
// host, showing no windows without --gui, ends the program here with a
// message; tests and --gui leave it unset.
using WindowShownHandler = std::function<void(HWND)>;
void SetWindowShownHandler(WindowShownHandler handler);
// A window has become visible.
void NoteShown(HWND window);

// The end of a thread: the windows it made go with it (their procedures
// run on the ending thread, which is still the owner).
void DestroyThreadWindows(DWORD threadId);

}  // namespace ui
