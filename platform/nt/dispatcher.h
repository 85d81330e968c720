// The dispatcher's core, shared by the kernel sources: one lock over every
// dispatcher object, wait list, deadline and queue, per-thread wake-up, and
// the count of platform threads that are running (not waiting), from which
// the virtual clock decides that the machine is idle. A thread readied under
// the lock is woken as the lock is let go, so that it does not wake only to
// wait for the lock its waker still holds.
#pragma once

#include <semaphore.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "nt/ps.h"

// What wakes one waiting thread: set by its waker once the dispatcher lock
// is let go, and shared so that a thread that has ended meanwhile does not
// take it along. A semaphore of the operating system, so that nothing but
// its own wake-up lies between the set and the waiter running.
class KiWakeSignal {
 public:
  static constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();

  KiWakeSignal();
  ~KiWakeSignal();
  KiWakeSignal(const KiWakeSignal&) = delete;
  KiWakeSignal& operator=(const KiWakeSignal&) = delete;

  void Set();
  // Takes the signal, waiting for it until `until` (kNoDeadline: without
  // end); false when `until` came first.
  bool TakeUntil(std::chrono::steady_clock::time_point until);

 private:
  sem_t semaphore_;
};

// The dispatcher lock, held. Letting it go wakes the threads readied under
// it.
class KiLockGuard {
 public:
  explicit KiLockGuard(std::mutex& mutex) : lock_(mutex) {}
  ~KiLockGuard() {
    if (lock_.owns_lock()) unlock();
  }
  KiLockGuard(const KiLockGuard&) = delete;
  KiLockGuard& operator=(const KiLockGuard&) = delete;

  void lock() { lock_.lock(); }
  void unlock();
  // Wakes the threads readied so far and keeps the lock, for a wait on a
  // condition variable of the lock itself, which lets it go unseen.
  std::unique_lock<std::mutex>& WakeReadiedAndHold();

 private:
  std::unique_lock<std::mutex> lock_;
};

// Due time on interrupt time, and a sequence number that keeps the order in
// which deadlines of the same time were set.
using KiDeadlineKey = std::pair<LONGLONG, ULONGLONG>;
// The real-time bound on a marked thread's end.
struct KiTerminationWatch;

// The stand-in's side of a thread, behind ETHREAD::Ki.
struct KiThreadState {
  PETHREAD thread = nullptr;
  std::string name;
  std::shared_ptr<KiWakeSignal> wake = std::make_shared<KiWakeSignal>();
  // Created by the platform: counts for idleness while it runs.
  bool counted = false;
  // One of the stand-in's own threads (clock, DPC, delivery), which live as
  // long as the process.
  bool service = false;
  // FALSE while the thread waits and nobody has readied it.
  bool woken = true;
  // The wait in progress.
  PKWAIT_BLOCK waitBlocks = nullptr;
  ULONG waitCount = 0;
  WAIT_TYPE waitType = WaitAny;
  bool waitDone = false;
  NTSTATUS waitStatus = STATUS_SUCCESS;
  bool timeoutArmed = false;
  KiDeadlineKey timeoutKey{};
  // Kernel mutexes held, counting recursive acquisitions.
  LONG ownedMutexes = 0;
  // Termination from another thread: a terminable thread that is marked
  // ends with terminationStatus at its next unwind point.
  bool terminable = false;
  bool terminating = false;
  NTSTATUS terminationStatus = STATUS_SUCCESS;
  // Inside a wait of the user-mode layer, the only unwind points.
  bool atUnwindPoint = false;
  std::shared_ptr<KiTerminationWatch> terminationWatch;
};

// The dispatcher lock. Never held while calling out of the platform or
// while taking a spin lock.
std::mutex& KiDispatcherLock();

// The current thread's state; a thread the platform did not create is
// adopted on first use.
KiThreadState* KiCurrentThreadState();

// Starts a platform thread that counts for idleness. Called with the
// dispatcher lock held; `thread` has its Ki state filled in.
void KiStartPlatformThreadLocked(PETHREAD thread, std::function<void()> body);
// A permanent platform thread of the stand-in itself (clock, DPC, delivery).
KiThreadState* KiStartServiceThreadLocked(const char* name, std::function<void()> body);

// Readies a thread that waits (lock held): it counts as running from now.
void KiReadyThread(KiThreadState* thread);
// Blocks the current thread until readied (lock held, released meanwhile).
// A thread the platform did not create stops the machine after the real-time
// safety limit.
void KiBlockThread(KiThreadState* thread, KiLockGuard& lock);
// As KiBlockThread, but also wakes by itself at `until` (real clock).
void KiBlockThreadUntil(KiThreadState* thread, KiLockGuard& lock, std::chrono::steady_clock::time_point until);

// Counting of platform threads (lock held). A thread that ends is first
// forgotten (its state may go away after that), then uncounted, so that
// idleness is seen only once it has let go of everything.
void KiCountThreadLocked(KiThreadState* thread);
void KiForgetThreadLocked(KiThreadState* thread);
void KiUncountLocked();
// Platform threads running now, the caller among them if it counts (lock held).
int KiRunningThreadsLocked();

// Termination (lock held): a marked thread waiting at an unwind point
// unwinds from its wait (the lock is released first); a thread that ends
// tells the watch on its termination.
void KiUnwindIfTerminatingLocked(KiThreadState* thread, KiLockGuard& lock);
void KiNoteThreadEndLocked(KiThreadState* thread);

// Satisfies the waits an object's new state allows (lock held).
void KiWaitTest(DISPATCHER_HEADER* object);
// The clock's verdict on a wait with a time-out (lock held).
void KiWaitTimedOut(KiThreadState* thread);

// Checks the header of an object a caller passes; stops on one that was
// never initialised.
void KiCheckObject(const DISPATCHER_HEADER* header, const char* caller);
void KiInitializeHeader(DISPATCHER_HEADER* header, UCHAR type, LONG signalState);

// Waits until no platform thread runs (lock held); stops after the
// real-time safety limit naming the running threads.
void KiWaitForIdleLocked(KiLockGuard& lock);

// Clock internals (lock held).
LONGLONG KiInterruptTimeLocked();
LONGLONG KiSystemTimeLocked();
LONGLONG KiAbsoluteToInterruptTimeLocked(LONGLONG systemTime);
ULONGLONG KiTickCountLocked();
ULONG KiTimeIncrementLocked();
// UTC = local + bias, in 100-ns units.
LONGLONG KiTimeZoneBiasLocked();
enum class KiDeadlineKind { WaitTimeout, Timer, ClockEvent };
KiDeadlineKey KiInsertDeadlineLocked(LONGLONG due, KiDeadlineKind kind, void* target);
void KiRemoveDeadlineLocked(const KiDeadlineKey& key);
// Virtual mode: when the last running thread waits, the clock may step on to
// its next deadline at once; true when it did (its thread is readied).
bool KiClockTakesOverIdleLocked();
// The targets of the deadlines of one kind, the first due first.
std::vector<void*> KiDeadlineTargetsLocked(KiDeadlineKind kind);

// Timer expiry on the clock thread (lock held).
void KiTimerExpired(PKTIMER timer);
// Queues a DPC (lock held); FALSE when it is queued already.
BOOLEAN KiInsertQueueDpcLocked(PRKDPC dpc, PVOID argument1, PVOID argument2);

inline constexpr ULONG KiObjectSignature = 0x6A624F4B;  // "KObj"
inline constexpr auto KiSafetyLimit = std::chrono::seconds(30);
