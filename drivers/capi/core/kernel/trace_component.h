// The driver's trace module "uvcore" (short name "pas") in the debug-log
// driver: registered once at system start with its 21 classes and one debug
// command, then text lines and hex dumps filtered by class mask. When the
// debug-log driver is absent, not started or refuses the module, every
// trace call returns at once and the driver runs without tracing.
#pragma once

#include "ntdef.h"

// The answer of KormetRegister; 0 = registered. A refusal is not reported
// further. A second registration is refused by the debug-log driver and
// leaves the first in place.
ULONG TraceRegister();
// Unlinks the module when it is registered.
void TraceDeregister();
// One line of `text` under `classMask`; the text is never used as a format.
void TraceWrite(ULONG classMask, const char* text);
// A hex dump of `length` bytes titled "hex".
void TraceHexDump(ULONG classMask, const UCHAR* data, ULONG length);

// Points the kernel's trace seams at this module.
void InstallTraceSeams();
