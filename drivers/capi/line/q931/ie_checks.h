// The element checks of a received message and their verdicts: a message's
// handler marks the slots it needs (mandatory) or takes (optional), the checks
// mark each slot accepted, missing, of a wrong length or of wrong contents,
// and the verdicts turn that into the descriptor's flags and, for the
// answer, a cause.
#pragma once

#include "l3_descriptor.h"
#include "ntdef.h"

struct L3CallRecord;

// Runs every check in its fixed order, each followed by its slot's verdict.
// The checks follow the protocol of the call's controller.
void L3CheckIes(const L3CallRecord* call, L3Descriptor* descriptor);

// Turns one slot's status into descriptor flags; a present slot without an
// error is marked accepted.
void L3IeVerdict(L3Descriptor* descriptor, L3IeSlot slot);

// The cause a handler answers with for the flags: 96 for an unrecognised
// element that must be understood or a missing one, 95 for a wrong length,
// 100 for wrong contents of a mandatory element, 99 for an unrecognised
// element where the handler reports those; 0 when none applies.
USHORT L3CauseOfFlags(USHORT flags, bool reportUnrecognised);
