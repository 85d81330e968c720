// IRPs: allocation, the stack of locations, and the call into a driver.
#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "io_manager.h"
#include "nt/irql.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"

namespace {

std::mutex liveLock;
// Allocated and not yet freed IRPs. Only the pointer value is compared, so a stale pointer can be
// looked up without being followed.
std::unordered_set<PIRP> liveIrps;

// A dispatch routine still running on an IRP. Completion may finish and free
// the IRP before the routine returns, so what the check after the return
// needs is kept here rather than read from the IRP.
struct DispatchFrame {
  PIRP irp;
  PIO_STACK_LOCATION stack;
  // Once set, the location may be freed memory, and markedPending is used in place of its Control.
  bool passed;
  bool markedPending;
};

std::mutex frameLock;
std::vector<DispatchFrame*> frames;

}  // namespace

bool IopIsLiveIrp(PIRP irp) {
  std::lock_guard guard(liveLock);
  return liveIrps.count(irp) != 0;
}

// Saves the pending mark of a matching frame while the location can still be read. A null stack
// matches the frames of the IRP at whatever location, as when its memory is about to go. The first
// note wins: a frame already passed is skipped, so a later completion or free cannot overwrite
// what it recorded.
void IopNoteLocationPassed(PIRP irp, PIO_STACK_LOCATION stack) {
  std::lock_guard guard(frameLock);
  for (DispatchFrame* frame : frames) {
    if (frame->irp == irp && (stack == nullptr || frame->stack == stack) && !frame->passed) {
      frame->passed = true;
      frame->markedPending = (frame->stack->Control & SL_PENDING_RETURNED) != 0;
    }
  }
}

void IoInitializeIrp(PIRP Irp, USHORT PacketSize, CCHAR StackSize) {
  RtlZeroMemory(Irp, PacketSize);
  Irp->Type = IO_TYPE_IRP;
  Irp->Size = PacketSize;
  Irp->StackCount = StackSize;
  // Starts one past the last location, since IoCallDriver steps down before use. With StackSize 2,
  // CurrentLocation is 3 and the first driver called gets location 2; at 1 there is none left to
  // hand out.
  Irp->CurrentLocation = static_cast<CHAR>(StackSize + 1);
  Irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(Irp + 1) + StackSize;
  InitializeListHead(&Irp->ThreadListEntry);
}

// With mayFail false, the injected fault is not consulted and an empty pool trips the assertion,
// so IopSendSimpleRequest can use the result without a null check.
PIRP IopAllocateIrp(CCHAR stackSize, bool mayFail) {
  NT_ASSERT_MSG(stackSize > 0, "IRP asked for with a stack size of %d", stackSize);
  if (mayFail && IopShouldFail(ntctl::IoFault::AllocateIrp)) return nullptr;
  USHORT size = IoSizeOfIrp(stackSize);
  auto irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, size, kIrpTag));
  if (irp == nullptr) {
    NT_ASSERT_MSG(mayFail, "no pool for an IRP the I/O manager must send");
    return nullptr;
  }
  IoInitializeIrp(irp, size, stackSize);
  std::lock_guard guard(liveLock);
  liveIrps.insert(irp);
  return irp;
}

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN) { return IopAllocateIrp(StackSize, true); }

void IopFreeIrpMemory(PIRP irp) {
  // Must come before the free: it reads Control from the IRP's own stack locations.
  IopNoteLocationPassed(irp, nullptr);
  {
    std::lock_guard guard(liveLock);
    liveIrps.erase(irp);
  }
  ExFreePoolWithTag(irp, kIrpTag);
}

void IoFreeIrp(PIRP Irp) {
  NT_ASSERT_MSG(IopIsLiveIrp(Irp), "IoFreeIrp on %p, which is no IRP (freed already?)", static_cast<void*>(Irp));
  NT_ASSERT_MSG(Irp->CancelRoutine == nullptr, "IoFreeIrp on IRP %p with its cancel routine still set",
                static_cast<void*>(Irp));
  // Unlinked first, or the thread's list would keep an entry inside freed memory.
  if (Irp->Iop.ThreadQueued) IopDequeueThreadIrp(Irp);
  IopReleaseIrp(Irp);
}

void IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine, PVOID Context,
                            BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError, BOOLEAN InvokeOnCancel) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
  next->CompletionRoutine = CompletionRoutine;
  next->Context = Context;
  // The routine goes in the next driver's location, so this must run before IoCallDriver. Clearing
  // Control drops marks left by an earlier use of that location.
  next->Control = 0;
  if (InvokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (InvokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
  if (InvokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  NT_ASSERT_MSG(IopIsLiveDevice(DeviceObject), "IoCallDriver to %p, which is no device object (deleted?)",
                static_cast<void*>(DeviceObject));
  NT_ASSERT_MSG(IopIsLiveIrp(Irp), "IoCallDriver with %p, which is no outstanding IRP", static_cast<void*>(Irp));
  NT_ASSERT_MSG(Irp->CurrentLocation > 1, "IoCallDriver to %s: the IRP has no stack location left (StackSize %d)",
                IopDeviceLabel(DeviceObject).c_str(), Irp->StackCount);
  Irp->CurrentLocation--;
  Irp->Tail.Overlay.CurrentStackLocation--;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
  stack->DeviceObject = DeviceObject;
  // Kept in a local, as the message after the dispatch may be built when the IRP is gone.
  const UCHAR major = stack->MajorFunction;
  NT_ASSERT_MSG(major <= IRP_MJ_MAXIMUM_FUNCTION, "IoCallDriver with major function %u", major);

  DispatchFrame frame{Irp, stack, false, false};
  {
    std::lock_guard guard(frameLock);
    frames.push_back(&frame);
  }
  NTSTATUS status = DeviceObject->DriverObject->MajorFunction[major](DeviceObject, Irp);
  bool markedPending;
  {
    std::lock_guard guard(frameLock);
    frames.erase(std::find(frames.begin(), frames.end(), &frame));
    // If completion has not reached this location, it is still there and is read directly;
    // otherwise the mark saved under this lock decides.
    markedPending = frame.passed ? frame.markedPending : (stack->Control & SL_PENDING_RETURNED) != 0;
  }
  NT_ASSERT_MSG(status != STATUS_PENDING || markedPending,
                "the dispatch routine of %s for major function 0x%02x returned STATUS_PENDING without IoMarkIrpPending",
                IopDeviceLabel(DeviceObject).c_str(), major);
  return status;
}

NTSTATUS IopSendSimpleRequest(PDEVICE_OBJECT device, PFILE_OBJECT file, UCHAR major, KPROCESSOR_MODE mode,
                              ULONG createOptions) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "a synchronous I/O request");
  PIRP irp = IopAllocateIrp(device->StackSize, false);
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  irp->RequestorMode = mode;
  irp->UserIosb = &iosb;
  irp->UserEvent = &done;
  irp->Tail.Overlay.Thread = PsGetCurrentThread();
  irp->Tail.Overlay.OriginalFileObject = file;
  irp->Iop.Origin = IopOriginFile;
  irp->Flags = IRP_SYNCHRONOUS_API;
  if (major == IRP_MJ_CREATE) irp->Flags |= IRP_CREATE_OPERATION;
  if (major == IRP_MJ_CLOSE) irp->Flags |= IRP_CLOSE_OPERATION;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = major;
  stack->FileObject = file;
  if (major == IRP_MJ_CREATE) stack->Parameters.Create.Options = createOptions;
  NTSTATUS status = IoCallDriver(device, irp);
  if (status == STATUS_PENDING) {
    // The event and status block are on this stack, so the function must not return while
    // completion can still write to them; hence no timeout and no alertable wait.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = iosb.Status;
  }
  return status;
}
