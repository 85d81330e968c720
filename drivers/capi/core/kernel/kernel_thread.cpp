/*
 * Starts and stops a system thread through two events and a flag kept in a KernelThread. The
 * starter sets them up and creates the thread; the body is expected to loop on
 * KernelThreadWaitWake until KernelThreadStopping is true, then leave through KernelThreadExit,
 * which sets the event that the stop waits for.
 */
#include "kernel_thread.h"

#include "nt/ob.h"
#include "nt/ps.h"

namespace {

constexpr LONGLONG kUnitsPerMillisecond = 10'000;

LARGE_INTEGER RelativeMs(LONGLONG ms) {
  LARGE_INTEGER timeout;
  // A negative value is relative to now, in units of 100 ns: 1000 ms gives -10,000,000.
  timeout.QuadPart = -ms * kUnitsPerMillisecond;
  return timeout;
}

}  // namespace

NTSTATUS KernelThreadStart(KernelThread& thread, PKSTART_ROUTINE body, PVOID context) {
  // The flag and the events must be ready before the creation, as the body may run before
  // PsCreateSystemThread returns.
  thread.stopFlag.store(0);
  KeInitializeEvent(&thread.wakeEvent, SynchronizationEvent, TRUE);
  KeInitializeEvent(&thread.exitEvent, NotificationEvent, FALSE);
  HANDLE handle;
  NTSTATUS status = PsCreateSystemThread(&handle, 0, nullptr, nullptr, nullptr, body, context);
  thread.running = NT_SUCCESS(status);
  thread.object = nullptr;
  if (thread.running) {
    ObReferenceObjectByHandle(handle, SYNCHRONIZE, *PsThreadType, KernelMode, reinterpret_cast<PVOID*>(&thread.object),
                              nullptr);
    // The thread runs on without the handle; the object reference is what the stop waits on.
    ZwClose(handle);
  }
  return status;
}

void KernelThreadEnter() { KeSetPriorityThread(KeGetCurrentThread(), KERNEL_THREAD_PRIORITY); }

void KernelThreadWaitWake(KernelThread& thread, LONGLONG ms) {
  LARGE_INTEGER timeout = RelativeMs(ms);
  KeWaitForSingleObject(&thread.wakeEvent, Executive, KernelMode, FALSE, &timeout);
  KeClearEvent(&thread.wakeEvent);
}

bool KernelThreadStopping(const KernelThread& thread) { return thread.stopFlag.load() != 0; }

void KernelThreadExit(KernelThread& thread) {
  KeSetEvent(&thread.exitEvent, 0, FALSE);
  PsTerminateSystemThread(STATUS_SUCCESS);
}

namespace {

// Gives the reference taken at the start back; a thread that did not stop
// in time is not waited for again.
void ReleaseThreadObject(KernelThread& thread) {
  if (thread.object == nullptr) return;
  ObDereferenceObject(thread.object);
  thread.object = nullptr;
}

}  // namespace

NTSTATUS KernelThreadStop(KernelThread& thread) {
  if (!thread.running) {
    return STATUS_SUCCESS;
  }
  // The flag goes first, so that the woken thread finds it set.
  thread.stopFlag.store(1);
  KeSetEvent(&thread.wakeEvent, 0, FALSE);
  LARGE_INTEGER timeout = RelativeMs(KERNEL_THREAD_STOP_WAIT_MS);
  // Past its exit event the thread still runs the driver's code until it has
  // ended; the driver's image must outlive it.
  const bool ended =
      KeWaitForSingleObject(&thread.exitEvent, Executive, KernelMode, FALSE, &timeout) != STATUS_TIMEOUT &&
      (thread.object == nullptr ||
       KeWaitForSingleObject(thread.object, Executive, KernelMode, FALSE, &timeout) != STATUS_TIMEOUT);
  ReleaseThreadObject(thread);
  // running stays true here, so a later stop tries again.
  if (!ended) return STATUS_TIMEOUT;
  thread.running = false;
  return STATUS_SUCCESS;
}
