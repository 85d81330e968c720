// Each thread's list of its pending threaded IRPs (ETHREAD::IrpList), and
// their rundown: a thread that ends, or cancels its I/O on a file, cancels
// its requests and waits until they have completed.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "io_manager.h"
#include "nt/irql.h"
#include "ntctl/fatal.h"
#include "thread_exit.h"

namespace {

// Guards every thread's IrpList, the IRPs' Holds and FreeDeferred, and the
// rundown waiters.
std::mutex threadIrpLock;
std::unordered_map<PETHREAD, PKEVENT> rundownWaiters;

// How long a cancelled request may take to complete before the rundown
// gives up on it loudly.
constexpr LONGLONG kRundownTimeout = -5LL * 10'000'000;

bool Matches(PIRP irp, PFILE_OBJECT file) { return file == nullptr || irp->Tail.Overlay.OriginalFileObject == file; }

PIRP FirstPendingLocked(PETHREAD thread, PFILE_OBJECT file) {
  for (PLIST_ENTRY entry = thread->IrpList.Flink; entry != &thread->IrpList; entry = entry->Flink) {
    PIRP irp = CONTAINING_RECORD(entry, IRP, ThreadListEntry);
    if (Matches(irp, file)) return irp;
  }
  return nullptr;
}

void ReleaseHold(PIRP irp) {
  bool freeNow;
  {
    std::lock_guard guard(threadIrpLock);
    freeNow = --irp->Iop.Holds == 0 && irp->Iop.FreeDeferred;
  }
  if (freeNow) IopFreeIrpMemory(irp);
}

void RundownOnExit(PETHREAD thread) {
  {
    std::lock_guard guard(threadIrpLock);
    if (IsListEmpty(&thread->IrpList)) return;
  }
  IopCancelThreadIrps(thread, nullptr);
  IopWaitForThreadIrps(thread, nullptr, "a thread ended");
}

}  // namespace

void IopQueueThreadIrp(PIRP irp) {
  static std::once_flag registered;
  std::call_once(registered, [] { PspSetThreadExitNotify(RundownOnExit); });
  PETHREAD thread = PsGetCurrentThread();
  irp->Tail.Overlay.Thread = thread;
  std::lock_guard guard(threadIrpLock);
  InsertHeadList(&thread->IrpList, &irp->ThreadListEntry);
  irp->Iop.ThreadQueued = TRUE;
}

void IopDequeueThreadIrp(PIRP irp) {
  std::lock_guard guard(threadIrpLock);
  if (!irp->Iop.ThreadQueued) return;
  RemoveEntryList(&irp->ThreadListEntry);
  InitializeListHead(&irp->ThreadListEntry);
  irp->Iop.ThreadQueued = FALSE;
  auto waiter = rundownWaiters.find(irp->Tail.Overlay.Thread);
  if (waiter != rundownWaiters.end()) KeSetEvent(waiter->second, IO_NO_INCREMENT, FALSE);
}

void IopReleaseIrp(PIRP irp) {
  {
    std::lock_guard guard(threadIrpLock);
    if (irp->Iop.Holds != 0) {
      irp->Iop.FreeDeferred = TRUE;
      return;
    }
  }
  IopFreeIrpMemory(irp);
}

void IopCancelThreadIrps(PETHREAD thread, PFILE_OBJECT file) {
  // Held IRPs stay allocated even if they complete meanwhile, so IoCancelIrp
  // can run without the list lock, which the cancel routine's completion
  // needs.
  std::vector<PIRP> targets;
  {
    std::lock_guard guard(threadIrpLock);
    for (PLIST_ENTRY entry = thread->IrpList.Flink; entry != &thread->IrpList; entry = entry->Flink) {
      PIRP irp = CONTAINING_RECORD(entry, IRP, ThreadListEntry);
      if (!Matches(irp, file)) continue;
      irp->Iop.Holds++;
      targets.push_back(irp);
    }
  }
  for (PIRP irp : targets) {
    IoCancelIrp(irp);
    ReleaseHold(irp);
  }
}

void IopWaitForThreadIrps(PETHREAD thread, PFILE_OBJECT file, const char* why) {
  KEVENT wake;
  KeInitializeEvent(&wake, SynchronizationEvent, FALSE);
  {
    std::lock_guard guard(threadIrpLock);
    if (FirstPendingLocked(thread, file) == nullptr) return;
    rundownWaiters[thread] = &wake;
  }
  for (;;) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = kRundownTimeout;
    NTSTATUS status = KeWaitForSingleObject(&wake, Executive, KernelMode, FALSE, &timeout);
    std::lock_guard guard(threadIrpLock);
    PIRP pending = FirstPendingLocked(thread, file);
    if (pending == nullptr) {
      rundownWaiters.erase(thread);
      return;
    }
    if (status == STATUS_TIMEOUT) {
      PIO_STACK_LOCATION stack = pending->CurrentLocation <= pending->StackCount
                                     ? IoGetCurrentIrpStackLocation(pending)
                                     : IoGetNextIrpStackLocation(pending);
      ntctl::Fatal("%s: IRP %p (major function 0x%02x) on %s did not complete after it was cancelled", why,
                   static_cast<void*>(pending), stack->MajorFunction,
                   IopDeviceLabel(stack->DeviceObject).c_str());
    }
  }
}
