// IRQL is kept per thread; raising and lowering check their direction.
#pragma once

#include "ntdef.h"

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
void KeLowerIrql(KIRQL NewIrql);
KIRQL KeRaiseIrqlToDpcLevel();

// Stops with a message naming `what` when the current IRQL is above `max`.
void KiCheckIrqlAtMost(KIRQL max, const char* what);
