// Thread objects: the platform's own threads (system, program and service
// threads), threads adopted on first use, their start and their end.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "dispatcher.h"
#include "nt/ex.h"
#include "ntctl/fatal.h"
#include "ntctl/kernel_activity.h"
#include "ntctl/process.h"
#include "object_manager.h"
#include "process_state.h"
#include "thread_exit.h"

// Unwinds a thread from PsTerminateSystemThread to its start; visible across
// modules because driver code sits between the two.
struct __attribute__((visibility("default"))) PspTerminateThread {
  NTSTATUS status;
};

namespace {

// The thread objects taken from the pool, each until it is deleted: those of
// system and program threads. The stand-in's own threads are not among them.
struct PoolThreads {
  std::mutex lock;
  std::set<PETHREAD> objects;
  // Under the dispatcher lock: threads that have ended but still hold their
  // own reference, which they drop just after their waiters see them end.
  int ending = 0;
  std::condition_variable allDropped;
};

PoolThreads& Pooled() {
  // Never destroyed, so detached threads that are still ending at process exit can use it.
  static auto* pooled = new PoolThreads;
  return *pooled;
}

// Runs when the last reference goes. The object leaves the set before its state is freed, so
// EndedThreadsStillReferenced cannot read a freed name. For adopted and service threads the erase
// finds nothing.
void DeleteThread(PVOID object) {
  auto* thread = static_cast<PETHREAD>(object);
  {
    std::lock_guard guard(Pooled().lock);
    Pooled().objects.erase(thread);
  }
  delete thread->Ki;
}

OBJECT_TYPE threadType{"Thread", nullptr, DeleteThread, MakePoolTag("Thre")};
POBJECT_TYPE threadTypePointer = &threadType;

thread_local KiThreadState* current = nullptr;
std::atomic<void (*)(PETHREAD)> exitNotify{nullptr};
std::atomic<unsigned> failCreationCountdown{0};
std::atomic<unsigned> adoptedCount{0};

// Returns NULL when the object cannot be created; otherwise the caller owns the creation
// reference. Only pool threads enter the set, so only they can be reported as still referenced.
PETHREAD NewThread(PEPROCESS process, std::string name, bool fromPool) {
  PVOID body;
  if (!NT_SUCCESS(ObpCreateObject(threadTypePointer, sizeof(ETHREAD), &body, fromPool))) return nullptr;
  auto* thread = new (body) ETHREAD{};
  KiInitializeHeader(&thread->Header, ThreadObject, 0);
  thread->Priority = thread->BasePriority = 8;
  InitializeListHead(&thread->IrpList);
  thread->Process = process;
  // Stands for "not ended yet"; EndThread turns it into success unless PsTerminateSystemThread
  // gave another status.
  thread->ExitStatus = STATUS_PENDING;
  thread->Ki = new KiThreadState;
  thread->Ki->thread = thread;
  thread->Ki->name = std::move(name);
  if (fromPool) {
    std::lock_guard guard(Pooled().lock);
    Pooled().objects.insert(thread);
  }
  return thread;
}

void Signal(PETHREAD thread) {
  thread->Header.SignalState = 1;
  KiWaitTest(&thread->Header);
}

// Ends a platform thread after its body has returned or unwound.
void EndThread(PETHREAD thread) {
  KiThreadState* self = thread->Ki;
  NT_ASSERT_MSG(self->ownedMutexes == 0, "%s ends while it owns %d kernel mutex acquisition(s)", self->name.c_str(),
                self->ownedMutexes);
  NT_ASSERT_MSG(KeGetCurrentIrql() == PASSIVE_LEVEL, "%s ends at IRQL %u", self->name.c_str(), KeGetCurrentIrql());
  if (thread->ExitStatus == STATUS_PENDING) thread->ExitStatus = STATUS_SUCCESS;
  // Called before the thread is signalled, so whoever waits for the thread finds the callback's
  // work done, and outside the dispatcher lock, so the callback may take it.
  if (auto notify = exitNotify.load()) notify(thread);
  {
    KiLockGuard lock(KiDispatcherLock());
    Signal(thread);
    KiNoteThreadEndLocked(self);
    KiForgetThreadLocked(self);
    // Counted under the same lock hold as the signal: a waiter that wakes and asks for leftover
    // references sees that this thread has yet to drop its own.
    Pooled().ending++;
  }
  // Cleared first, because dropping the reference may delete the state it points to.
  current = nullptr;
  // Must run without the dispatcher lock: DeleteThread takes the pool lock, and
  // EndedThreadsStillReferenced takes the pool lock before the dispatcher lock, so the opposite
  // order could deadlock.
  ObDereferenceObject(thread);
  KiLockGuard lock(KiDispatcherLock());
  if (--Pooled().ending == 0) Pooled().allDropped.notify_all();
  KiUncountLocked();
}

// Catches only the termination object; another exception leaving the body ends the process, as in
// any std::thread.
void RunThread(PETHREAD thread, const std::function<void()>& body) {
  current = thread->Ki;
  try {
    body();
  } catch (const PspTerminateThread& termination) {
    thread->ExitStatus = termination.status;
  }
  EndThread(thread);
}

// A thread the platform did not start keeps its object until it ends.
struct AdoptedThread {
  PETHREAD thread = nullptr;
  // Runs when the adopted thread exits. The pointer is null on threads that were never adopted,
  // and the reference is dropped after the lock is released.
  ~AdoptedThread() {
    if (thread == nullptr) return;
    {
      KiLockGuard lock(KiDispatcherLock());
      Signal(thread);
    }
    current = nullptr;
    ObDereferenceObject(thread);
  }
};
thread_local AdoptedThread adopted;

}  // namespace

POBJECT_TYPE* PsThreadType = &threadTypePointer;

// Adopts the calling thread on its first use. Later calls return the same state until the thread
// ends.
KiThreadState* KiCurrentThreadState() {
  if (current != nullptr) return current;
  PETHREAD thread = NewThread(PsInitialSystemProcess, "adopted thread " + std::to_string(++adoptedCount), false);
  // This first use of the thread-local also arranges for its destructor to run at thread exit,
  // which is what signals and releases the object.
  adopted.thread = thread;
  current = thread->Ki;
  return current;
}

PETHREAD PspCreateThreadObject(PEPROCESS process, std::string name) {
  return NewThread(process, std::move(name), true);
}

void PspStartThread(PETHREAD thread, std::function<void()> body) {
  // This reference belongs to the running thread, which drops it in EndThread; the caller keeps
  // its own.
  ObReferenceObject(thread);
  KiLockGuard lock(KiDispatcherLock());
  KiStartPlatformThreadLocked(thread, std::move(body));
}

void KiStartPlatformThreadLocked(PETHREAD thread, std::function<void()> body) {
  // Counted before the std::thread exists, so there is no moment at which a started thread is
  // missing from the count.
  KiCountThreadLocked(thread->Ki);
  std::thread([thread, body = std::move(body)] { RunThread(thread, body); }).detach();
}

// Takes no extra reference: the thread owns the creation reference and drops it on ending, so the
// returned state is good only while the thread runs.
KiThreadState* KiStartServiceThreadLocked(const char* name, std::function<void()> body) {
  PETHREAD thread = NewThread(PsInitialSystemProcess, name, false);
  thread->Ki->service = true;
  KiStartPlatformThreadLocked(thread, std::move(body));
  return thread->Ki;
}

void PspSetThreadExitNotify(void (*notify)(PETHREAD thread)) { exitNotify.store(notify); }

NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG, POBJECT_ATTRIBUTES, HANDLE ProcessHandle,
                              PCLIENT_ID ClientId, PKSTART_ROUTINE StartRoutine, PVOID StartContext) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "PsCreateSystemThread");
  NT_ASSERT_MSG(ProcessHandle == nullptr, "PsCreateSystemThread in another process than the system's");
  unsigned countdown = failCreationCountdown.load();
  // Each call takes one off the count and keeps the value it saw. Set to 3, three calls see 3, 2
  // and 1, and the third fails; at 0 nothing is counted. A lost race reloads the value and tries
  // again.
  while (countdown > 0 && !failCreationCountdown.compare_exchange_weak(countdown, countdown - 1)) {
  }
  if (countdown == 1) return STATUS_INSUFFICIENT_RESOURCES;

  char name[64];
  std::snprintf(name, sizeof name, "system thread %p(%p)", reinterpret_cast<void*>(StartRoutine), StartContext);
  PETHREAD thread = PspCreateThreadObject(PsInitialSystemProcess, name);
  if (thread == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  if (ClientId != nullptr) {
    ClientId->UniqueProcess = nullptr;
    ClientId->UniqueThread = thread;
  }
  ObReferenceObject(thread);  // ObInsertObject passes the creation reference to the handle
  ObInsertObject(thread, KernelMode, ThreadHandle);
  PspStartThread(thread, [StartRoutine, StartContext] { StartRoutine(StartContext); });
  // Drops the reference that kept the object alive through the start; the handle and the running
  // thread hold one each.
  ObDereferenceObject(thread);
  return STATUS_SUCCESS;
}

// Does not return: it throws to RunThread, so destructors between here and there run, and a
// catch-all in the body that does not rethrow would keep the thread going. Adopted threads are
// refused because nothing above them catches it.
NTSTATUS PsTerminateSystemThread(NTSTATUS ExitStatus) {
  KiThreadState* self = KiCurrentThreadState();
  NT_ASSERT_MSG(self->counted, "PsTerminateSystemThread on %s, which the platform did not start", self->name.c_str());
  throw PspTerminateThread{ExitStatus};
}

PETHREAD KeGetCurrentThread() { return KiCurrentThreadState()->thread; }

PETHREAD PsGetCurrentThread() { return KiCurrentThreadState()->thread; }

PEPROCESS PsGetCurrentProcess() { return PsGetCurrentThread()->Process; }

PEPROCESS IoGetCurrentProcess() { return PsGetCurrentProcess(); }

KPRIORITY KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority) {
  NT_ASSERT_MSG(Priority >= 0 && Priority <= 31, "KeSetPriorityThread to priority %d", Priority);
  KiLockGuard lock(KiDispatcherLock());
  KPRIORITY old = Thread->Priority;
  Thread->Priority = Priority;
  return old;
}

KPRIORITY KeQueryPriorityThread(PKTHREAD Thread) {
  KiLockGuard lock(KiDispatcherLock());
  return Thread->Priority;
}

namespace ntctl {

// Names the pool threads that have ended while somebody still holds a reference. It first waits
// until ending threads have dropped their own, which would otherwise be reported too.
std::vector<std::string> EndedThreadsStillReferenced() {
  {
    KiLockGuard lock(KiDispatcherLock());
    if (!Pooled().allDropped.wait_for(lock.WakeReadiedAndHold(), KiSafetyLimit, [] { return Pooled().ending == 0; })) {
      Fatal("%d ended thread(s) did not drop their own reference within %lld s of real time", Pooled().ending,
            static_cast<long long>(KiSafetyLimit.count()));
    }
  }
  // The pool lock keeps each object from being deleted while it is read.
  std::lock_guard guard(Pooled().lock);
  KiLockGuard lock(KiDispatcherLock());
  std::vector<std::string> names;
  for (PETHREAD thread : Pooled().objects) {
    // A signalled header means that the thread has ended; running threads are left out.
    if (thread->Header.SignalState != 0) names.push_back(thread->Ki->name);
  }
  return names;
}

// 1 fails the next creation, 2 the one after it, and 0 switches this off; after the failure the
// count is back at 0.
void FailSystemThreadCreation(unsigned nth) { failCreationCountdown.store(nth); }

}  // namespace ntctl
