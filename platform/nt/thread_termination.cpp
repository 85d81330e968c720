// Termination of program threads: marking, the unwind at a user-mode wait,
// and the real-time watch on the end.
#include "ntctl/thread_termination.h"

#include <atomic>
#include <exception>
#include <string>
#include <thread>

#include "dispatcher.h"
#include "ntctl/fatal.h"

// Shared by the thread's state and the detached watcher, so it lives until the later of the two
// lets go. The name is a copy, which spares the watcher from touching the thread itself.
struct KiTerminationWatch {
  std::string name;
  bool ended = false;  // guarded by the dispatcher lock
  std::condition_variable endedChanged;
};

namespace {

// Read once when a watch starts, so a new bound affects later terminations and not one already
// being watched.
std::atomic<std::chrono::milliseconds::rep> boundMilliseconds{10'000};

// Waits off the platform, on real time, for the marked thread's end.
void StartWatch(KiThreadState* thread) {
  auto watch = std::make_shared<KiTerminationWatch>();
  watch->name = thread->name;
  thread->terminationWatch = watch;
  const std::chrono::milliseconds bound(boundMilliseconds.load());
  std::thread([watch, bound] {
    KiLockGuard lock(KiDispatcherLock());
    if (!watch->endedChanged.wait_for(lock.WakeReadiedAndHold(), bound, [&watch] { return watch->ended; })) {
      ntctl::Fatal("%s was terminated and did not end within %lld ms of real time",
                   watch->name.c_str(), static_cast<long long>(bound.count()));
    }
  }).detach();
}

}  // namespace

// Called with the dispatcher lock held, and returns with it still held unless the thread has to
// end here. The status is copied first, because the lock is released before the stack unwinds.
void KiUnwindIfTerminatingLocked(KiThreadState* thread, KiLockGuard& lock) {
  if (!thread->terminating || !thread->atUnwindPoint) return;
  const NTSTATUS status = thread->terminationStatus;
  lock.unlock();
  PsTerminateSystemThread(status);
}

void KiNoteThreadEndLocked(KiThreadState* thread) {
  if (thread->terminationWatch == nullptr) return;
  thread->terminationWatch->ended = true;
  thread->terminationWatch->endedChanged.notify_all();
}

namespace ntctl {

void AllowTermination(PETHREAD thread) {
  KiLockGuard lock(KiDispatcherLock());
  thread->Ki->terminable = true;
}

// Returns false only for a thread not made terminable. One that has ended or is already marked
// gives true and is left alone, so the first status stands and no second watch starts.
bool TerminateThread(PETHREAD thread, NTSTATUS status) {
  KiThreadState* target = thread->Ki;
  KiThreadState* self = KiCurrentThreadState();
  KiLockGuard lock(KiDispatcherLock());
  if (!target->terminable) return false;
  if (thread->Header.SignalState != 0 || target->terminating) return true;
  target->terminating = true;
  target->terminationStatus = status;
  if (target == self) {
    lock.unlock();
    PsTerminateSystemThread(status);
  }
  // Only an unfinished wait at an unwind point is broken off. A wait that is already done keeps
  // its result, and a thread elsewhere is just marked and ends at its next check.
  if (target->atUnwindPoint && target->waitBlocks != nullptr && !target->waitDone) {
    target->waitStatus = STATUS_THREAD_IS_TERMINATING;
    target->waitDone = true;
    KiReadyThread(target);
  }
  StartWatch(target);
  return true;
}

void SetTerminationBound(std::chrono::milliseconds bound) { boundMilliseconds.store(bound.count()); }

void UnwindIfTerminating() {
  KiThreadState* self = KiCurrentThreadState();
  KiLockGuard lock(KiDispatcherLock());
  if (!self->terminating) return;
  const NTSTATUS status = self->terminationStatus;
  lock.unlock();
  PsTerminateSystemThread(status);
}

UnwindPoint::UnwindPoint() {
  KiThreadState* self = KiCurrentThreadState();
  KiLockGuard lock(KiDispatcherLock());
  // While an exception is unwinding the stack the point stays off, since starting a second unwind
  // from a destructor could end the whole program.
  self->atUnwindPoint = std::uncaught_exceptions() == 0;
}

UnwindPoint::~UnwindPoint() {
  KiThreadState* self = KiCurrentThreadState();
  KiLockGuard lock(KiDispatcherLock());
  self->atUnwindPoint = false;
}

}  // namespace ntctl
