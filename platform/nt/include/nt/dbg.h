// Kernel debugger output and breakpoints. The text goes to the debugger sink
// (ntctl/debugger.h), where tests read it; nothing is printed unless asked.
#pragma once

#include "ntdef.h"

ULONG DbgPrint(PCSTR Format, ...) __attribute__((format(printf, 1, 2)));
// Without a debugger attached the platform stops here; so does the stand-in,
// after recording the break.
void DbgBreakPoint();
