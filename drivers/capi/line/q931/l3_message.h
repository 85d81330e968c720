// Building a message in a D-channel message buffer: the header, then the
// elements one after the other, never beyond the buffer's 260 octets.
#pragma once

#include "capi_params.h"
#include "dl_message.h"
#include "ntdef.h"

struct L3CallRecord;

inline constexpr USHORT L3_MESSAGE_SIZE = 260;

// A buffer for a message of `call` (none: instance 0); null when the stack
// pool has no room.
DlMessage* L3MsgAlloc(const L3CallRecord* call);

// A copy of `message` in a new buffer: instance, kind, start, end and the
// octets up to the end; null when the pool has no room.
DlMessage* L3MsgFinish(const L3CallRecord* call, const DlMessage* message);

// Protocol discriminator, a one-octet call reference and the type; the
// message then ends there.
void L3MsgHeader(DlMessage* message, UCHAR type, UCHAR callReference);

// Appends identifier, length and contents; false, adding nothing, when they
// would pass the buffer's end.
bool L3MsgAddIe(DlMessage* message, UCHAR identifier, UCHAR length, const UCHAR* contents);
bool L3MsgAddStructIe(DlMessage* message, UCHAR identifier, const StructRef& structure);
// False, adding nothing, when the buffer is full.
bool L3MsgAddSingleOctetIe(DlMessage* message, UCHAR octet);
