// IoCompleteRequest: completion routines innermost first, then what the I/O
// manager does for the caller, in the platform's order: buffered copy-back,
// MDL release, status block and event, file reference, thread list.
#include <algorithm>

#include "io_manager.h"
#include "nt/irql.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"

namespace {

bool RoutineWanted(const IO_STACK_LOCATION* stack, const IRP* irp) {
  if (stack->CompletionRoutine == nullptr) return false;
  const NTSTATUS status = irp->IoStatus.Status;
  return (NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_SUCCESS)) ||
         (!NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_ERROR)) ||
         (irp->Cancel && (stack->Control & SL_INVOKE_ON_CANCEL));
}

// Output of a buffered request goes back for success, information and
// warning statuses (a warning still fails the caller's call); an error
// status copies nothing, and a user-mode caller is told 0 bytes.
void CopyBackAndRelease(PIRP irp) {
  const NTSTATUS status = irp->IoStatus.Status;
  if (irp->Flags & IRP_BUFFERED_IO) {
    PVOID systemBuffer = irp->AssociatedIrp.SystemBuffer;
    if ((irp->Flags & IRP_INPUT_OPERATION) && !NT_ERROR(status) && irp->UserBuffer != nullptr &&
        systemBuffer != nullptr) {
      const SIZE_T count = std::min<ULONG_PTR>(irp->IoStatus.Information, irp->Iop.OutputLength);
      RtlCopyMemory(irp->UserBuffer, systemBuffer, count);
    }
    if ((irp->Flags & IRP_DEALLOCATE_BUFFER) && systemBuffer != nullptr) {
      ExFreePoolWithTag(systemBuffer, kSystemBufferTag);
      irp->AssociatedIrp.SystemBuffer = nullptr;
    }
  }
  if (NT_ERROR(status) && irp->RequestorMode == UserMode) irp->IoStatus.Information = 0;
  for (PMDL mdl = irp->MdlAddress; mdl != nullptr;) {
    PMDL next = mdl->Next;
    if (mdl->MdlFlags & MDL_PAGES_LOCKED) MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    mdl = next;
  }
  irp->MdlAddress = nullptr;
}

}  // namespace

void IoCompleteRequest(PIRP Irp, CCHAR PriorityBoost) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "IoCompleteRequest");
  NT_ASSERT_MSG(IopIsLiveIrp(Irp), "IoCompleteRequest on %p, which is no outstanding IRP (completed twice?)",
                static_cast<void*>(Irp));
  NT_ASSERT_MSG(!Irp->Iop.Completed, "IoCompleteRequest called twice on IRP %p", static_cast<void*>(Irp));
  NT_ASSERT_MSG(Irp->CurrentLocation <= Irp->StackCount, "IoCompleteRequest on IRP %p that no driver was called with",
                static_cast<void*>(Irp));
  NT_ASSERT_MSG(Irp->CancelRoutine == nullptr,
                "IoCompleteRequest on IRP %p of %s with its cancel routine still set", static_cast<void*>(Irp),
                IopDeviceLabel(IoGetCurrentIrpStackLocation(Irp)->DeviceObject).c_str());
  NT_ASSERT_MSG(Irp->IoStatus.Status != STATUS_PENDING, "IoCompleteRequest on IRP %p with STATUS_PENDING",
                static_cast<void*>(Irp));
  Irp->Iop.Completed = TRUE;
  IopRecordTrace(Irp, PriorityBoost);

  for (PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp); Irp->CurrentLocation <= Irp->StackCount;
       ++stack) {
    IopNoteLocationPassed(Irp, stack);
    Irp->CurrentLocation++;
    Irp->Tail.Overlay.CurrentStackLocation++;
    Irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
    if (RoutineWanted(stack, Irp)) {
      // The routine gets the device of the driver that set it, the one above.
      PDEVICE_OBJECT device =
          Irp->CurrentLocation <= Irp->StackCount ? IoGetCurrentIrpStackLocation(Irp)->DeviceObject : nullptr;
      // Cleared before the call: a routine that stops completion may wake
      // the owner, which frees the IRP at once, so it is not touched after.
      Irp->Iop.Completed = FALSE;
      if (stack->CompletionRoutine(device, Irp, stack->Context) == STATUS_MORE_PROCESSING_REQUIRED) return;
      Irp->Iop.Completed = TRUE;
    } else if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) {
      IoMarkIrpPending(Irp);
    }
  }

  CopyBackAndRelease(Irp);
  const bool fileReferenced = Irp->Iop.FileReferenced;
  if (fileReferenced) IopBeginFileRelease();
  if (Irp->UserIosb != nullptr) {
    Irp->UserIosb->Status = Irp->IoStatus.Status;
    Irp->UserIosb->Information = Irp->IoStatus.Information;
  }
  if (Irp->UserEvent != nullptr) {
    KeSetEvent(Irp->UserEvent, PriorityBoost, FALSE);
    if (Irp->Iop.EventReferenced) ObDereferenceObject(Irp->UserEvent);
  }
  if (Irp->Iop.FileReferenced) IopDereferenceFile(Irp->Tail.Overlay.OriginalFileObject);
  IopDequeueThreadIrp(Irp);
  IopReleaseIrp(Irp);
  if (fileReferenced) IopEndFileRelease();
}
