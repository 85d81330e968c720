// The timer thread: a pass over the timer table, then a kick of the stack
// thread and the workers, every 50 ms plus the work of a pass.
#pragma once

#include "ntdef.h"
#include "ntstatus.h"

inline constexpr ULONG TIMER_PERIOD_MS = 50;

// The status of the thread's creation.
NTSTATUS TimerThreadStart();

// Asks the thread to stop and waits at most 1 s for it: STATUS_SUCCESS once
// it has left its loop (or never ran), STATUS_TIMEOUT while it may still be
// running, and what it uses must then be kept. Slots in use stay as they are.
NTSTATUS TimerThreadStop();
