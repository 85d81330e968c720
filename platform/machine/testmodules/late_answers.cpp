/*
 * Parks requests in a list and completes them from one system thread. AnswerLater queues a request
 * and signals the thread, which waits out the delay and then empties the list. The cancel spin
 * lock guards the list: whichever of the thread and the cancel routine removes a request completes
 * it. StartLateAnswers must come first, since it sets up the list and events.
 */
#include "late_answers.h"

#include "nt/ex.h"
#include "nt/ps.h"
#include "nt/rtl.h"
#include "test_device.h"

namespace machinetest {
namespace {

LIST_ENTRY waiting;  // guarded by the cancel spin lock
KEVENT work;
KEVENT stop;
PVOID answerer = nullptr;  // the thread object

// Entered with the cancel spin lock held, which must be released at irp->CancelIrql before the
// request is completed.
void CancelWaiting(PDEVICE_OBJECT, PIRP irp) {
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  IoReleaseCancelSpinLock(irp->CancelIrql);
  FinishRequest(irp, STATUS_CANCELLED, 0);
}

// The first waiting request, no longer cancellable; NULL when none waits.
PIRP TakeWaiting() {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  PIRP irp = nullptr;
  if (!IsListEmpty(&waiting)) {
    irp = CONTAINING_RECORD(RemoveHeadList(&waiting), IRP, Tail.Overlay.ListEntry);
    // Cleared under the lock, so CancelWaiting cannot unlink a request that has already left the
    // list.
    IoSetCancelRoutine(irp, nullptr);
  }
  IoReleaseCancelSpinLock(irql);
  return irp;
}

void AnswererMain(PVOID) {
  PVOID wakers[] = {&stop, &work};
  LARGE_INTEGER delay;
  // A negative time is relative to now.
  delay.QuadPart = -kLateAnswerDelay;
  for (;;) {
    if (KeWaitForMultipleObjects(2, wakers, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr) == STATUS_WAIT_0) {
      break;
    }
    // A stop cuts the delay short.
    if (KeWaitForSingleObject(&stop, Executive, KernelMode, FALSE, &delay) == STATUS_SUCCESS) break;
    // Several signals may merge into one wake-up, so the whole list is emptied.
    while (PIRP irp = TakeWaiting()) {
      const auto answer = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[0]));
      RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &answer, sizeof answer);
      FinishRequest(irp, STATUS_SUCCESS, sizeof answer);
    }
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

}  // namespace

NTSTATUS StartLateAnswers() {
  InitializeListHead(&waiting);
  KeInitializeEvent(&work, SynchronizationEvent, FALSE);
  // A notification event stays set, so whichever wait comes next sees the stop.
  KeInitializeEvent(&stop, NotificationEvent, FALSE);
  HANDLE thread;
  NTSTATUS status = PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, AnswererMain, nullptr);
  if (!NT_SUCCESS(status)) return status;
  // The object reference outlives the handle and lets StopLateAnswers wait for the thread.
  status = ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &answerer, nullptr);
  ZwClose(thread);
  return status;
}

void StopLateAnswers() {
  KeSetEvent(&stop, IO_NO_INCREMENT, FALSE);
  KeWaitForSingleObject(answerer, Executive, KernelMode, FALSE, nullptr);
  ObDereferenceObject(answerer);
  answerer = nullptr;
}

NTSTATUS AnswerLater(PIRP irp, ULONG answer) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  // A request cancelled before it had a cancel routine would not reach CancelWaiting, so it is
  // finished here.
  if (irp->Cancel) {
    IoReleaseCancelSpinLock(irql);
    return FinishRequest(irp, STATUS_CANCELLED, 0);
  }
  IoMarkIrpPending(irp);
  irp->Tail.Overlay.DriverContext[0] = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(answer));
  InsertTailList(&waiting, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, CancelWaiting);
  IoReleaseCancelSpinLock(irql);
  KeSetEvent(&work, IO_NO_INCREMENT, FALSE);
  return STATUS_PENDING;
}

}  // namespace machinetest
