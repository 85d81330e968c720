// Taking and releasing a spin lock without touching IRQL, for the interrupt
// code that raises to its own level first.
#pragma once

#include "nt/ke.h"

void KiAcquireSpinLock(PKSPIN_LOCK lock, const char* caller);
void KiReleaseSpinLock(PKSPIN_LOCK lock, const char* caller);
