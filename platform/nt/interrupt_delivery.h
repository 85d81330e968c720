// Between interrupt objects and the lines they are connected to.
#pragma once

#include "dispatcher.h"
#include "nt/interrupt.h"

// Adds the object to its vector's line; STATUS_INVALID_PARAMETER when the
// line is taken by an object that does not share it in the same mode.
NTSTATUS KiConnectToLine(PKINTERRUPT interrupt);
// Waits until no interrupt is queued or being served: the clock thread's
// next device event comes after the routines, as on a processor.
void KiWaitForInterruptsLocked(KiThreadState* self, KiLockGuard& lock);
// Takes the object off its line, waiting for a routine that runs.
void KiDisconnectFromLine(PKINTERRUPT interrupt);
// Runs the routine at the object's SynchronizeIrql under its lock; a
// nested use on one thread stops the machine, naming `caller`.
BOOLEAN KiRunUnderInterruptLock(PKINTERRUPT interrupt, BOOLEAN (*routine)(PKINTERRUPT, PVOID), PVOID context,
                                const char* caller);
