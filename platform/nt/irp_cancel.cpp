// The cancel spin lock, cancel routines and IoCancelIrp. Whoever takes the
// cancel routine out of an IRP first (the canceller or the driver) owns it.
#include "io_manager.h"
#include "nt/irql.h"
#include "ntctl/fatal.h"

namespace {

KSPIN_LOCK cancelSpinLock;
// The platform would spin for ever when IoCancelIrp is called under the
// lock; knowing the holder lets that be reported instead.
thread_local bool holdsCancelLock = false;

}  // namespace

void IoAcquireCancelSpinLock(PKIRQL Irql) {
  KeAcquireSpinLock(&cancelSpinLock, Irql);
  holdsCancelLock = true;
}

void IoReleaseCancelSpinLock(KIRQL Irql) {
  holdsCancelLock = false;
  KeReleaseSpinLock(&cancelSpinLock, Irql);
}

PDRIVER_CANCEL IoSetCancelRoutine(PIRP Irp, PDRIVER_CANCEL CancelRoutine) {
  return __atomic_exchange_n(&Irp->CancelRoutine, CancelRoutine, __ATOMIC_SEQ_CST);
}

BOOLEAN IoCancelIrp(PIRP Irp) {
  NT_ASSERT_MSG(!holdsCancelLock, "IoCancelIrp called while holding the cancel spin lock (IRP %p)",
                static_cast<void*>(Irp));
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  Irp->Cancel = TRUE;
  PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
  if (routine == nullptr) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  // The routine releases the lock with CancelIrql.
  Irp->CancelIrql = irql;
  routine(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
  return TRUE;
}
