// Work on state that the board's interrupt service also touches runs under
// the interrupt's lock, the one the service routine runs under.
#pragma once

#include "nt/interrupt.h"

// The board's interrupt object once it is connected; null before and after.
void SetStackInterrupt(PKINTERRUPT interrupt);
PKINTERRUPT GetStackInterrupt();

// Runs the routine holding the interrupt's lock. With no interrupt
// connected no service routine can run, and the routine runs directly.
BOOLEAN RunExcludingInterrupt(PKSYNCHRONIZE_ROUTINE routine, PVOID context);
