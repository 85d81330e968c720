// The life of the message kernel's system threads: a wake event, an exit
// event and a stop flag. The thread waits for its wake event with a time-out
// between passes; a stop sets the flag, wakes it and waits a bounded time
// for its exit.
#pragma once

#include <atomic>

#include "nt/ke.h"
#include "nt/ps.h"
#include "ntdef.h"
#include "ntstatus.h"

inline constexpr KPRIORITY KERNEL_THREAD_PRIORITY = 31;
inline constexpr LONGLONG KERNEL_THREAD_STOP_WAIT_MS = 1000;

struct KernelThread {
  KEVENT wakeEvent;
  KEVENT exitEvent;
  std::atomic<ULONG> stopFlag;
  bool running;  // created and not yet seen to leave
  PETHREAD object;  // referenced while running, to wait for its end
};

// Clears the stop flag, sets the wake event up signalled and starts `body`
// as a system thread, handing it `context`. The status of the creation.
NTSTATUS KernelThreadStart(KernelThread& thread, PKSTART_ROUTINE body, PVOID context = nullptr);

// In the thread: raises it to its priority.
void KernelThreadEnter();

// In the thread: waits at most `ms` for the wake event and clears it.
void KernelThreadWaitWake(KernelThread& thread, LONGLONG ms);

bool KernelThreadStopping(const KernelThread& thread);

// In the thread, on leaving its loop: sets the exit event and ends.
[[noreturn]] void KernelThreadExit(KernelThread& thread);

// STATUS_SUCCESS once the thread has left its loop (or never ran),
// STATUS_TIMEOUT when it did not within 1 s: it may still be running, and
// what it uses must be kept.
NTSTATUS KernelThreadStop(KernelThread& thread);
