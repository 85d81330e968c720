// Reading a received message into the descriptor. Every octet is read within
// the message; an element whose length runs past the end fills no slot.
#pragma once

#include <span>

#include "l3_descriptor.h"
#include "ntdef.h"

struct DlMessage;
struct L3CallRecord;
struct L3Variant;

inline constexpr UCHAR Q931_PROTOCOL_DISCRIMINATOR = 0x08;
// The first octet of an escaped message type.
inline constexpr UCHAR Q931_ESCAPE = 0x00;
inline constexpr USHORT L3_ESCAPED_TYPE_BASE = 0x100;

// Clears the descriptor's flags, header values and slots and reads `octets`
// into them. Link, controller and broadcast are left to the caller.
void L3ParseQ931(L3Descriptor* descriptor, std::span<const UCHAR> octets, const L3Variant& variant);

// Reads a message a link delivered into `descriptor`, for the controller of
// `call`; false when it is to be dropped: not Q.931, too short, a call
// reference of a bad length.
bool L3ParseMessage(const DlMessage* message, const L3CallRecord* call, L3Descriptor* descriptor);
