// One message queue per thread: posted messages, messages sent from other
// threads, the quit flag, due timers, and the thread's focus and active
// window.
#pragma once

#include "ui/winuser.h"

namespace ui {

HWND ThreadFocus(DWORD threadId);
void SetThreadFocus(DWORD threadId, HWND focus);
HWND ThreadActiveWindow(DWORD threadId);
void SetThreadActiveWindow(DWORD threadId, HWND active);

// Forgets the window: its posted messages and timers go.
void ForgetWindowInQueues(HWND window);

// Marks a timer due on its thread's queue (from the clock thread).
void MarkTimerDue(DWORD threadId, HWND window, UINT_PTR id, TIMERPROC proc);
void DropDueTimer(DWORD threadId, HWND window, UINT_PTR id);
// Stops every timer of the window (it is being destroyed).
void KillWindowTimers(HWND window);

}  // namespace ui
