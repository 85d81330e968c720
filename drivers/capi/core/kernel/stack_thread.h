// The stack thread: drains the stack ring to the layer instances, then
// completes pending CAPI reads of the applications.
#pragma once

#include "ntdef.h"
#include "ntstatus.h"

// Without a kick the thread looks at the ring this often.
inline constexpr ULONG STACK_THREAD_PERIOD_MS = 100;

// Sets StackKickEvent: the kick of the connection stacks when messages
// wait. StackPost does not kick.
void StackThreadKick();

// Raised by the stack thread and each worker thread while they drain; while
// it is non-zero CAPI reads pend and no thread polls the applications.
// Guarded by the stack mutex.
extern ULONG StackBusyCount;

// The status of the thread's creation.
NTSTATUS StackThreadStart();

// Asks the thread to stop and waits at most 1 s for it: STATUS_SUCCESS once
// it has left its loop (or never ran), STATUS_TIMEOUT while it may still be
// running, and what it uses must then be kept.
NTSTATUS StackThreadStop();
