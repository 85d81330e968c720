// Interrupt objects. The service routine runs on the interrupt-delivery
// thread at the object's SynchronizeIrql holding its spin lock, the same lock
// KeSynchronizeExecution takes.
#pragma once

#include "nt/ke.h"
#include "ntdef.h"
#include "ntstatus.h"

struct KINTERRUPT;
using PKINTERRUPT = KINTERRUPT*;

using PKSERVICE_ROUTINE = BOOLEAN (*)(PKINTERRUPT Interrupt, PVOID ServiceContext);
using PKSYNCHRONIZE_ROUTINE = BOOLEAN (*)(PVOID SynchronizeContext);

enum KINTERRUPT_MODE { LevelSensitive = 0, Latched = 1 };

struct KINTERRUPT {
  PKSERVICE_ROUTINE ServiceRoutine;
  PVOID ServiceContext;
  KSPIN_LOCK SpinLock;
  // The lock the routine runs under: SpinLock, or the caller's.
  PKSPIN_LOCK ActualLock;
  ULONG Vector;
  KIRQL Irql;
  KIRQL SynchronizeIrql;
  KINTERRUPT_MODE Mode;
  BOOLEAN ShareVector;
  BOOLEAN Connected;
};

// A second connect of a vector fails with STATUS_INVALID_PARAMETER unless
// both share it in the same mode. The routine may run as soon as the object
// is connected, at once when the line is already asserted.
NTSTATUS IoConnectInterrupt(PKINTERRUPT* InterruptObject, PKSERVICE_ROUTINE ServiceRoutine, PVOID ServiceContext,
                            PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql, KIRQL SynchronizeIrql,
                            KINTERRUPT_MODE InterruptMode, BOOLEAN ShareVector, KAFFINITY ProcessorEnableMask,
                            BOOLEAN FloatingSave);
// After it returns the routine is never called again; a call running on the
// delivery thread is waited for.
void IoDisconnectInterrupt(PKINTERRUPT InterruptObject);

// Runs the routine at SynchronizeIrql holding the interrupt's lock. A nested
// call on the same thread stops the machine (the platform would spin).
BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext);
