// The handlers of the messages a call record in use receives: each marks
// the elements it needs, runs the checks, tests the call state, answers a
// protocol error, and otherwise passes the elements to the applications and
// raises its event of the call machine.
#pragma once

#include "ntdef.h"

struct L3CallRecord;
struct L3Descriptor;

// False when the record has no handler for the message's type.
bool L3HandleMessage(L3Descriptor* descriptor, L3CallRecord* call);

// STATUS with the call's reference and state.
void L3AnswerStatus(const L3CallRecord* call, USHORT cause);
