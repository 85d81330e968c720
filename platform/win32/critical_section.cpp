// Critical sections over kernel mutexes: recursive for the owner, and a
// thread waiting to enter waits in the platform, so it counts as idle.
#include "nt/ke.h"
#include "ntctl/fatal.h"
#include "ntctl/thread_termination.h"
#include "windows.h"

namespace {

// A null LockSemaphore means there is no mutex. DeleteCriticalSection puts the null back, so later
// use stops at this assertion too.
PKMUTEX LockOf(LPCRITICAL_SECTION section) {
  NT_ASSERT_MSG(section->LockSemaphore != nullptr, "critical section %p used before InitializeCriticalSection",
                static_cast<void*>(section));
  return static_cast<PKMUTEX>(section->LockSemaphore);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  // The section owns this mutex until DeleteCriticalSection frees it; initializing a live section
  // again would lose the pointer.
  auto* mutex = new KMUTEX;
  KeInitializeMutex(mutex, 0);
  *lpCriticalSection = CRITICAL_SECTION{nullptr, -1, 0, nullptr, mutex, 0};
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  ntctl::UnwindPoint point;
  // Waits without a timeout. The mutex counts nested entries itself, so every entry needs its own
  // leave.
  KeWaitForSingleObject(LockOf(lpCriticalSection), Executive, UserMode, FALSE, nullptr);
  // Only the owner writes these, while it holds the lock.
  if (++lpCriticalSection->RecursionCount == 1) {
    lpCriticalSection->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
  }
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  PKMUTEX mutex = LockOf(lpCriticalSection);
  NT_ASSERT_MSG(lpCriticalSection->RecursionCount > 0 &&
                    lpCriticalSection->OwningThread ==
                        reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId())),
                "LeaveCriticalSection of %p by a thread that does not own it", static_cast<void*>(lpCriticalSection));
  // The fields must be updated before the release, since another thread may own them right after
  // it. After two entries the first leave goes from 2 to 1 and keeps the owner; the second reaches
  // 0 and clears it.
  if (--lpCriticalSection->RecursionCount == 0) lpCriticalSection->OwningThread = nullptr;
  KeReleaseMutex(mutex, FALSE);
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  PKMUTEX mutex = LockOf(lpCriticalSection);
  // Deleting while held would free a mutex that its owner still has to release.
  NT_ASSERT_MSG(lpCriticalSection->RecursionCount == 0, "DeleteCriticalSection of %p while it is held",
                static_cast<void*>(lpCriticalSection));
  delete mutex;
  lpCriticalSection->LockSemaphore = nullptr;
}
