// INFORMATION: the characters an application dials after SETUP, and the
// characters SETUP could not carry, sent once the network asks for more.
#pragma once

#include "capi_params.h"
#include "l3_parameters.h"
#include "ntdef.h"

struct L3CallRecord;

// The overflow grows at most to what one called party number element of
// an INFORMATION can carry.
inline constexpr USHORT L3_OVERFLOW_MAX = 253;

// Sends the keypad facility of `info` and the called number's characters,
// or adds them to the call's overflow while it keeps one; L3_OK, or the
// result that refuses it (0x2001 in states 1, 6 and 19 unless the protocol
// carries the number as keypad facility and one is given).
USHORT L3InfoRequest(L3CallRecord* call, const StructRef& calledNumber, const L3AdditionalInfo& info);

// Sends the overflow as the called number of an INFORMATION and drops it,
// so that characters dialled later go out in INFORMATION of their own. No
// overflow, no room: nothing is sent.
void L3SendOverflow(L3CallRecord* call);
