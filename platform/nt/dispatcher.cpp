/*
 * Carries out waits on dispatcher objects and keeps the count of running platform threads. Wait
 * first tries to satisfy itself under the dispatcher lock; failing that, it links its wait blocks
 * to the objects, arms a deadline and blocks. Whoever changes an object's state calls KiWaitTest,
 * which takes from the object on the waiter's behalf, stores the status and readies the thread.
 * The waiter's semaphore is posted only as KiLockGuard lets the lock go. When the running count
 * falls to zero, either the clock takes over or those waiting for idleness are notified.
 */
#include "dispatcher.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "nt/time.h"
#include "ntctl/fatal.h"
#include "ntctl/kernel_activity.h"

namespace {

struct Dispatcher {
  std::mutex lock;
  std::condition_variable idle;
  int running = 0;
  // Plain pointers that own nothing: KiForgetThreadLocked must take a state out before that state
  // goes away.
  std::list<KiThreadState*> platformThreads;
  // Threads readied and not yet woken: they are woken when the lock goes.
  std::vector<std::shared_ptr<KiWakeSignal>> readied;
};

// Threads of the stand-in outlive every static destructor, so its state is
// never destroyed.
Dispatcher& D() {
  static Dispatcher* d = new Dispatcher;
  return *d;
}

// A mutex also counts as signalled for the thread that owns it, whatever its SignalState; this is
// what lets an owner acquire it again instead of deadlocking on itself.
bool IsSignalledFor(const DISPATCHER_HEADER* object, const KiThreadState* thread) {
  if (object->Type == MutantObject) {
    const auto* mutex = reinterpret_cast<const KMUTEX*>(object);
    return object->SignalState > 0 || mutex->OwnerThread == thread->thread;
  }
  return object->SignalState > 0;
}

// Takes what a satisfied wait takes from the object.
void Consume(DISPATCHER_HEADER* object, KiThreadState* thread) {
  switch (object->Type) {
    case EventSynchronizationObject:
    case TimerSynchronizationObject:
      object->SignalState = 0;
      break;
    case SemaphoreObject:
      object->SignalState--;
      break;
    case MutantObject:
      // Each acquisition lowers the state by one: a free mutex stands at 1, at 0 once taken and at
      // -1 when its owner takes it a second time.
      object->SignalState--;
      reinterpret_cast<KMUTEX*>(object)->OwnerThread = thread->thread;
      thread->ownedMutexes++;
      break;
    default:
      break;  // notification events and timers, threads: stay signalled
  }
}

DISPATCHER_HEADER* HeaderOf(const KWAIT_BLOCK& block) { return static_cast<DISPATCHER_HEADER*>(block.Object); }

// Satisfies the thread's wait now if its objects allow it; the status, or
// STATUS_PENDING when it must go on waiting.
NTSTATUS TrySatisfy(KiThreadState* thread, PKWAIT_BLOCK blocks, ULONG count, WAIT_TYPE type) {
  // The lowest index wins and only that object is taken from. With objects 0 and 2 signalled, the
  // result is STATUS_WAIT_0 and object 2 keeps its state.
  if (type == WaitAny) {
    for (ULONG i = 0; i < count; i++) {
      if (IsSignalledFor(HeaderOf(blocks[i]), thread)) {
        Consume(HeaderOf(blocks[i]), thread);
        return STATUS_WAIT_0 + static_cast<NTSTATUS>(i);
      }
    }
    return STATUS_PENDING;
  }
  // All objects are checked before the first is taken from, so a wait that must go on has changed
  // none of them.
  for (ULONG i = 0; i < count; i++) {
    if (!IsSignalledFor(HeaderOf(blocks[i]), thread)) return STATUS_PENDING;
  }
  for (ULONG i = 0; i < count; i++) Consume(HeaderOf(blocks[i]), thread);
  return STATUS_SUCCESS;
}

// Reads the thread list and the woken flags, so the caller must hold the dispatcher lock.
std::string RunningThreadNames() {
  std::string names;
  for (const KiThreadState* t : D().platformThreads) {
    if (!t->woken) continue;
    if (!names.empty()) names += ", ";
    names += t->name;
  }
  return names.empty() ? "(none)" : names;
}

NTSTATUS Wait(ULONG count, PVOID objects[], WAIT_TYPE type, PLARGE_INTEGER timeout, PKWAIT_BLOCK blocks,
              const char* caller) {
  // Only a time-out of exactly zero cannot block, so only such a poll escapes the IRQL check. Any
  // other wait is checked even if its object is already signalled.
  if (timeout == nullptr || timeout->QuadPart != 0) KiCheckIrqlAtMost(APC_LEVEL, caller);
  for (ULONG i = 0; i < count; i++) {
    KiCheckObject(static_cast<const DISPATCHER_HEADER*>(objects[i]), caller);
  }
  KiThreadState* self = KiCurrentThreadState();
  for (ULONG i = 0; i < count; i++) {
    blocks[i].Thread = self->thread;
    blocks[i].Object = objects[i];
    blocks[i].WaitKey = static_cast<USHORT>(i);
    blocks[i].WaitType = static_cast<USHORT>(type);
  }

  KiLockGuard lock(KiDispatcherLock());
  // Comes before the first attempt, so that a thread unwinding here has not yet taken anything
  // from an object.
  KiUnwindIfTerminatingLocked(self, lock);
  // With no objects, as in KeDelayExecutionThread, nothing can satisfy the wait and it is left to
  // the time-out.
  NTSTATUS status = count > 0 ? TrySatisfy(self, blocks, count, type) : STATUS_PENDING;
  if (status != STATUS_PENDING) return status;
  if (timeout != nullptr && timeout->QuadPart == 0) return STATUS_TIMEOUT;

  LONGLONG now = KiInterruptTimeLocked();
  self->timeoutArmed = false;
  if (timeout != nullptr) {
    // A negative time-out is relative: -50 at interrupt time 1000 is due at 1050. A positive one
    // is an absolute system time and is converted.
    LONGLONG due = timeout->QuadPart < 0 ? now - timeout->QuadPart : KiAbsoluteToInterruptTimeLocked(timeout->QuadPart);
    // An absolute time already past ends the wait here, before a deadline is armed or a block
    // linked, so there is nothing to undo.
    if (due <= now) return STATUS_TIMEOUT;
    self->timeoutKey = KiInsertDeadlineLocked(due, KiDeadlineKind::WaitTimeout, self);
    self->timeoutArmed = true;
  }
  // KiWaitTest repeats TrySatisfy from these fields while this thread sleeps. waitDone must be
  // false, or both KiWaitTest and KiWaitTimedOut would pass the thread over.
  self->waitBlocks = blocks;
  self->waitCount = count;
  self->waitType = type;
  self->waitDone = false;
  for (ULONG i = 0; i < count; i++) InsertTailList(&HeaderOf(blocks[i])->WaitListHead, &blocks[i].WaitListEntry);

  KiBlockThread(self, lock);

  // The blocks may lie on the caller's stack, so they must leave the objects' lists before this
  // function is left, whether by return or by the unwinding below.
  for (ULONG i = 0; i < count; i++) RemoveEntryList(&blocks[i].WaitListEntry);
  // Still armed only if something other than the time-out ended the wait, since KiWaitTimedOut
  // clears the flag.
  if (self->timeoutArmed) KiRemoveDeadlineLocked(self->timeoutKey);
  self->timeoutArmed = false;
  self->waitBlocks = nullptr;
  self->waitCount = 0;
  if (self->waitStatus == STATUS_THREAD_IS_TERMINATING) KiUnwindIfTerminatingLocked(self, lock);
  return self->waitStatus;
}

}  // namespace

std::mutex& KiDispatcherLock() { return D().lock; }

KiWakeSignal::KiWakeSignal() { sem_init(&semaphore_, 0, 0); }

KiWakeSignal::~KiWakeSignal() { sem_destroy(&semaphore_); }

void KiWakeSignal::Set() { sem_post(&semaphore_); }

bool KiWakeSignal::TakeUntil(std::chrono::steady_clock::time_point until) {
  // Splits the nanoseconds into the two fields of a timespec: 2,500,000,000 becomes 2 s and
  // 500,000,000 ns.
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch());
  const timespec deadline{static_cast<time_t>(sinceEpoch.count() / 1'000'000'000),
                          static_cast<long>(sinceEpoch.count() % 1'000'000'000)};
  for (;;) {
    // The steady clock is the monotonic one.
    const int taken =
        until == kNoDeadline ? sem_wait(&semaphore_) : sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &deadline);
    if (taken == 0) return true;
    if (errno == ETIMEDOUT) return false;
    // An interrupted wait simply starts again; the deadline is absolute, so repeating it does not
    // lengthen the wait.
    NT_ASSERT_MSG(errno == EINTR, "a thread's wake-up semaphore failed: %s", std::strerror(errno));
  }
}

namespace {

// Takes the readied threads' signals out from under the lock.
std::vector<std::shared_ptr<KiWakeSignal>> TakeReadied() {
  std::vector<std::shared_ptr<KiWakeSignal>> readied;
  // The swap leaves the shared list empty, so no signal is posted twice. The lock must be held.
  readied.swap(D().readied);
  return readied;
}

void Wake(const std::vector<std::shared_ptr<KiWakeSignal>>& readied) {
  for (const auto& signal : readied) signal->Set();
}

}  // namespace

void KiLockGuard::unlock() {
  if (D().readied.empty()) {
    lock_.unlock();
    return;
  }
  // Order matters: the list is emptied while the lock still protects it, and the signals are
  // posted once the lock is free.
  const auto readied = TakeReadied();
  lock_.unlock();
  Wake(readied);
}

std::unique_lock<std::mutex>& KiLockGuard::WakeReadiedAndHold() {
  // Readied threads already count as running. If they were left asleep here, a wait for the count
  // to reach zero could not end.
  Wake(TakeReadied());
  return lock_;
}

void KiCountThreadLocked(KiThreadState* thread) {
  thread->counted = true;
  thread->woken = true;
  D().running++;
  D().platformThreads.push_back(thread);
}

void KiForgetThreadLocked(KiThreadState* thread) {
  D().platformThreads.remove(thread);
  thread->counted = false;
}

void KiUncountLocked() {
  // When the clock takes over it has readied its own thread, so the machine is not idle and nobody
  // is notified.
  if (--D().running == 0 && !KiClockTakesOverIdleLocked()) D().idle.notify_all();
}

int KiRunningThreadsLocked() { return D().running; }

void KiReadyThread(KiThreadState* thread) {
  // Readying a thread twice would raise the running count twice for one wait and leave a surplus
  // signal.
  if (thread->woken) return;
  thread->woken = true;
  // Counted now and not when the thread really resumes, so the machine does not look idle in
  // between.
  if (thread->counted) D().running++;
  D().readied.push_back(thread->wake);
}

void KiBlockThread(KiThreadState* thread, KiLockGuard& lock) {
  // Cleared before the uncount, which may let the clock ready a thread; KiReadyThread ignores a
  // thread whose flag is still true.
  thread->woken = false;
  if (thread->counted) KiUncountLocked();
  // Nothing advances a clock for a thread the platform did not create but
  // that thread's own test; waiting for ever would hang it silently.
  const auto limit = thread->counted ? KiWakeSignal::kNoDeadline : std::chrono::steady_clock::now() + KiSafetyLimit;
  // A signal meant for an earlier wait that had timed out ends this one
  // early; the thread looks again and goes on waiting.
  while (!thread->woken) {
    lock.unlock();
    const bool signalled = thread->wake->TakeUntil(limit);
    lock.lock();
    // The thread may have been readied between the semaphore's time-out and the retaking of the
    // lock, so the flag decides and not the semaphore alone.
    if (!signalled && !thread->woken) {
      ntctl::Fatal("%s waited %lld s of real time without being satisfied (interrupt time %lld; running: %s)",
                   thread->name.c_str(), static_cast<long long>(KiSafetyLimit.count()),
                   static_cast<long long>(KiInterruptTimeLocked()), RunningThreadNames().c_str());
    }
  }
}

void KiBlockThreadUntil(KiThreadState* thread, KiLockGuard& lock, std::chrono::steady_clock::time_point until) {
  thread->woken = false;
  if (thread->counted) KiUncountLocked();
  while (!thread->woken) {
    lock.unlock();
    const bool signalled = thread->wake->TakeUntil(until);
    lock.lock();
    if (!signalled && !thread->woken) {
      // Nobody readied the thread, so it does for itself what KiReadyThread would have done,
      // including the running count that was given up above.
      thread->woken = true;
      if (thread->counted) D().running++;
    }
  }
}

// Goes through the waiters in the order they were linked. With a synchronisation event and two
// waiters, the first resets the state to 0 and the second stays pending.
void KiWaitTest(DISPATCHER_HEADER* object) {
  PLIST_ENTRY head = &object->WaitListHead;
  for (PLIST_ENTRY entry = head->Flink; entry != head; entry = entry->Flink) {
    KWAIT_BLOCK* block = CONTAINING_RECORD(entry, KWAIT_BLOCK, WaitListEntry);
    KiThreadState* waiter = static_cast<PETHREAD>(block->Thread)->Ki;
    // A satisfied waiter unlinks its blocks only after it runs again, so it can still be met here;
    // without this test it would take from the object a second time.
    if (waiter->waitDone) continue;
    NTSTATUS status = TrySatisfy(waiter, waiter->waitBlocks, waiter->waitCount, waiter->waitType);
    if (status == STATUS_PENDING) continue;
    waiter->waitStatus = status;
    waiter->waitDone = true;
    KiReadyThread(waiter);
  }
}

void KiWaitTimedOut(KiThreadState* thread) {
  thread->timeoutArmed = false;
  // An object that satisfied the wait first keeps its status; the late time-out changes nothing.
  if (thread->waitDone) return;
  thread->waitStatus = STATUS_TIMEOUT;
  thread->waitDone = true;
  KiReadyThread(thread);
}

void KiCheckObject(const DISPATCHER_HEADER* header, const char* caller) {
  NT_ASSERT_MSG(header != nullptr, "%s on a NULL object", caller);
  NT_ASSERT_MSG(header->Signature == KiObjectSignature, "%s on object %p that was never initialised", caller,
                static_cast<const void*>(header));
}

void KiInitializeHeader(DISPATCHER_HEADER* header, UCHAR type, LONG signalState) {
  header->Type = type;
  header->Absolute = 0;
  header->Size = 0;
  header->Inserted = 0;
  header->SignalState = signalState;
  InitializeListHead(&header->WaitListHead);
  header->Signature = KiObjectSignature;
  header->LastIncrement = 0;
}

void KiWaitForIdleLocked(KiLockGuard& lock) {
  if (!D().idle.wait_for(lock.WakeReadiedAndHold(), KiSafetyLimit, [] { return D().running == 0; })) {
    ntctl::Fatal("the machine did not become idle within %lld s of real time; running: %s",
                 static_cast<long long>(KiSafetyLimit.count()), RunningThreadNames().c_str());
  }
}

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout) {
  // A block on the stack is enough, since Wait unlinks it before it returns.
  std::array<KWAIT_BLOCK, 1> block{};
  return Wait(1, &Object, WaitAny, Timeout, block.data(), "KeWaitForSingleObject");
}

NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON, KPROCESSOR_MODE,
                                  BOOLEAN, PLARGE_INTEGER Timeout, PKWAIT_BLOCK WaitBlockArray) {
  NT_ASSERT_MSG(Count >= 1 && Count <= MAXIMUM_WAIT_OBJECTS, "KeWaitForMultipleObjects with %u objects", Count);
  NT_ASSERT_MSG(Count <= THREAD_WAIT_OBJECTS || WaitBlockArray != nullptr,
                "KeWaitForMultipleObjects on %u objects without a wait block array", Count);
  // Used when the caller passes no array; the check above has then limited Count to what fits.
  std::array<KWAIT_BLOCK, THREAD_WAIT_OBJECTS> own{};
  return Wait(Count, Object, WaitType, Timeout, WaitBlockArray != nullptr ? WaitBlockArray : own.data(),
              "KeWaitForMultipleObjects");
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval) {
  KiCheckIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread");
  NT_ASSERT_MSG(Interval != nullptr, "KeDelayExecutionThread without an interval");
  std::array<KWAIT_BLOCK, 1> none{};
  NTSTATUS status = Wait(0, nullptr, WaitAny, Interval, none.data(), "KeDelayExecutionThread");
  // For a delay, running out of time is the normal end, so it is reported as success; other
  // statuses pass through.
  return status == STATUS_TIMEOUT ? STATUS_SUCCESS : status;
}

namespace ntctl {

std::vector<std::string> LiveThreadNames() {
  KiLockGuard lock(KiDispatcherLock());
  std::vector<std::string> names;
  for (const KiThreadState* thread : D().platformThreads) {
    if (!thread->service) names.push_back(thread->name);
  }
  return names;
}

}  // namespace ntctl
