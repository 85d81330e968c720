// Interrupt objects and KeSynchronizeExecution.
#include <atomic>

#include "dispatcher.h"
#include "interrupt_delivery.h"
#include "nt/ex.h"
#include "ntctl/fatal.h"
#include "ntctl/interrupt_line.h"
#include "spin_lock_internal.h"

namespace {

std::atomic<unsigned> failConnectCountdown{0};
// The caller name of the interrupt lock this thread holds, or null. The pointer is kept, not the
// text, so the name must outlive the call.
thread_local const char* holdingInterruptLock = nullptr;

// Each call uses up one count, and the one that moves it from 1 to 0 fails: armed with 2, the
// first call passes, the second fails, later ones see 0 and pass. A lost exchange reloads the
// countdown, so concurrent calls cannot use the same count.
bool InjectedFailure() {
  unsigned countdown = failConnectCountdown.load();
  while (countdown > 0 && !failConnectCountdown.compare_exchange_weak(countdown, countdown - 1)) {
  }
  return countdown == 1;
}

// KiRunUnderInterruptLock hands on a single context pointer, so the caller's routine and its
// context travel together in this.
struct SynchronizeCall {
  PKSYNCHRONIZE_ROUTINE routine;
  PVOID context;
};

BOOLEAN CallSynchronizeRoutine(PKINTERRUPT, PVOID context) {
  auto* call = static_cast<SynchronizeCall*>(context);
  return call->routine(call->context);
}

}  // namespace

BOOLEAN KiRunUnderInterruptLock(PKINTERRUPT interrupt, BOOLEAN (*routine)(PKINTERRUPT, PVOID), PVOID context,
                                const char* caller) {
  // Nesting is refused for any second interrupt object, even one with another lock, and before the
  // IRQL or lock changes.
  NT_ASSERT_MSG(holdingInterruptLock == nullptr, "%s on vector %u nested in %s on the same thread", caller,
                interrupt->Vector, holdingInterruptLock);
  KIRQL old;
  // The IRQL goes up before the lock is taken and down after it is released, so the lock is not
  // held below SynchronizeIrql.
  KeRaiseIrql(interrupt->SynchronizeIrql, &old);
  KiAcquireSpinLock(interrupt->ActualLock, caller);
  holdingInterruptLock = caller;
  BOOLEAN result = routine(interrupt, context);
  holdingInterruptLock = nullptr;
  KiReleaseSpinLock(interrupt->ActualLock, caller);
  KeLowerIrql(old);
  return result;
}

NTSTATUS IoConnectInterrupt(PKINTERRUPT* InterruptObject, PKSERVICE_ROUTINE ServiceRoutine, PVOID ServiceContext,
                            PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql, KIRQL SynchronizeIrql,
                            KINTERRUPT_MODE InterruptMode, BOOLEAN ShareVector, KAFFINITY, BOOLEAN) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "IoConnectInterrupt");
  // Irql must be 3 to 31 and SynchronizeIrql from Irql to 31: 7 with 6 is refused. Refused
  // parameters do not use up an injected failure.
  if (ServiceRoutine == nullptr || Irql <= DISPATCH_LEVEL || Irql > HIGH_LEVEL || SynchronizeIrql < Irql ||
      SynchronizeIrql > HIGH_LEVEL || (InterruptMode != LevelSensitive && InterruptMode != Latched)) {
    return STATUS_INVALID_PARAMETER;
  }
  if (InjectedFailure()) return STATUS_INSUFFICIENT_RESOURCES;
  auto* interrupt =
      static_cast<PKINTERRUPT>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KINTERRUPT), MakePoolTag("Intr")));
  if (interrupt == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  *interrupt = KINTERRUPT{};
  interrupt->ServiceRoutine = ServiceRoutine;
  interrupt->ServiceContext = ServiceContext;
  KeInitializeSpinLock(&interrupt->SpinLock);
  // Objects given the same SpinLock exclude each other's routines; without one, the object's own
  // lock serializes only its own.
  interrupt->ActualLock = SpinLock != nullptr ? SpinLock : &interrupt->SpinLock;
  interrupt->Vector = Vector;
  interrupt->Irql = Irql;
  interrupt->SynchronizeIrql = SynchronizeIrql;
  interrupt->Mode = InterruptMode;
  interrupt->ShareVector = ShareVector;
  // The object must be complete by now: if the line is already asserted, connecting queues a
  // delivery at once, which uses these fields.
  NTSTATUS status = KiConnectToLine(interrupt);
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(interrupt, MakePoolTag("Intr"));
    return status;
  }
  *InterruptObject = interrupt;
  return STATUS_SUCCESS;
}

void IoDisconnectInterrupt(PKINTERRUPT InterruptObject) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "IoDisconnectInterrupt");
  NT_ASSERT_MSG(InterruptObject != nullptr && InterruptObject->Connected,
                "IoDisconnectInterrupt of interrupt object %p that is not connected",
                static_cast<void*>(InterruptObject));
  // This waits for a running delivery to end and takes the object off the line; only then can its
  // memory be freed.
  KiDisconnectFromLine(InterruptObject);
  ExFreePoolWithTag(InterruptObject, MakePoolTag("Intr"));
}

// The routine runs on the calling thread under the lock the service routine runs under, so the two
// cannot overlap.
BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext) {
  NT_ASSERT_MSG(Interrupt != nullptr && Interrupt->Connected,
                "KeSynchronizeExecution on interrupt object %p that is not connected", static_cast<void*>(Interrupt));
  SynchronizeCall call{SynchronizeRoutine, SynchronizeContext};
  return KiRunUnderInterruptLock(Interrupt, CallSynchronizeRoutine, &call, "KeSynchronizeExecution");
}

namespace ntctl {

// 1 fails the next connect that passes the parameter check, 0 disarms, and a new value replaces
// the old count.
void FailInterruptConnect(unsigned nth) { failConnectCountdown.store(nth); }

}  // namespace ntctl
