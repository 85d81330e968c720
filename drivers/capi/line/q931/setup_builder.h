// SETUP for an outgoing call, with the protocol's way of carrying the
// called and the calling number.
#pragma once

#include "capi_params.h"
#include "l3_parameters.h"
#include "ntdef.h"

struct AdapterRecord;
struct DlMessage;
struct L3CallRecord;

// A called number in SETUP carries at most this many octets.
inline constexpr USHORT L3_SETUP_CALLED_NUMBER_MAX = 21;

enum class NumberKind : UCHAR { Called, Calling };

// Builds the SETUP of `call` into `*built`; L3_OK, or the result that stops
// it (no buffer, no bearer capability, bad B channel information, an
// element that does not fit, no memory for the overflow). A voice call on
// protocol 19 moves the controller's call appearance on.
USHORT L3BuildSetup(L3CallRecord* call, const L3ConnectParameters& parameters, const L3AdditionalInfo& info,
                    DlMessage** built);

// Adds the called party number with at most its first 21 octets, the first
// octet replaced by `firstOctet`; the octets beyond become the call's
// overflow, behind that first octet.
USHORT L3AddCalledNumber(L3CallRecord* call, DlMessage* message, const StructRef& number, UCHAR firstOctet);

// The first octet of a number with the line's fixed numbering plan and type
// of number applied.
UCHAR L3ApplyFixedNumbering(const AdapterRecord* controller, UCHAR firstOctet, NumberKind kind);

// The call appearance after `appearance` (protocol 19): 0 and 2 give 1, 1 gives 2.
UCHAR NextCallAppearance(UCHAR appearance);

// Drops the call's overflow.
void L3DropOverflow(L3CallRecord* call);
