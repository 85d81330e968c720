// Message types, element identifiers and the builders' results.
#pragma once

#include "ntdef.h"

// Holds compile-time constants only: message types and element identifiers are single octets as
// they stand in a message, while causes and results are 16-bit values. An octet gets its meaning
// from its place and from the codeset in force, so one value can stand under several names. The
// tables in q931_parser.cpp spell the identifiers as literals, so a value changed here does not
// reach the parser.
inline constexpr UCHAR Q931_ALERTING = 0x01;
inline constexpr UCHAR Q931_SETUP = 0x05;
inline constexpr UCHAR Q931_CONNECT = 0x07;
inline constexpr UCHAR Q931_SETUP_ACKNOWLEDGE = 0x0D;
inline constexpr UCHAR Q931_DISCONNECT = 0x45;
inline constexpr UCHAR Q931_RELEASE = 0x4D;
inline constexpr UCHAR Q931_RESTART_ACKNOWLEDGE = 0x4E;
inline constexpr UCHAR Q931_RELEASE_COMPLETE = 0x5A;
inline constexpr UCHAR Q931_INFORMATION = 0x7B;
inline constexpr UCHAR Q931_STATUS = 0x7D;

inline constexpr UCHAR IE_BEARER_CAPABILITY = 0x04;
inline constexpr UCHAR IE_CAUSE = 0x08;
inline constexpr UCHAR IE_CALL_STATE = 0x14;
inline constexpr UCHAR IE_CHANNEL_IDENTIFICATION = 0x18;
inline constexpr UCHAR IE_FACILITY = 0x1C;
inline constexpr UCHAR IE_CALL_APPEARANCE = 0x23;  // codeset 6
inline constexpr UCHAR IE_KEYPAD_FACILITY = 0x2C;
inline constexpr UCHAR IE_CONNECTED_NUMBER = 0x4C;
inline constexpr UCHAR IE_CONNECTED_SUBADDRESS = 0x4D;
inline constexpr UCHAR IE_CALLING_NUMBER = 0x6C;
inline constexpr UCHAR IE_CALLING_SUBADDRESS = 0x6D;
inline constexpr UCHAR IE_CALLED_NUMBER = 0x70;
inline constexpr UCHAR IE_CALLED_SUBADDRESS = 0x71;
inline constexpr UCHAR IE_RESTART_INDICATOR = 0x79;
inline constexpr UCHAR IE_LOW_LAYER_COMPATIBILITY = 0x7C;
// 0x7D is also the STATUS message type and, after a shift to codeset 5, the connected subaddress;
// only position and codeset tell them apart.
inline constexpr UCHAR IE_HIGH_LAYER_COMPATIBILITY = 0x7D;
inline constexpr UCHAR IE_USER_USER = 0x7E;
// Codeset 5, after the shift: the connected number and subaddress.
inline constexpr UCHAR IE_CODESET5_CONNECTED_NUMBER = 0x7C;
inline constexpr UCHAR IE_CODESET5_CONNECTED_SUBADDRESS = 0x7D;

// Bit 0x80 is set, so this is a whole element in one octet, with no length octet after it.
inline constexpr UCHAR Q931_SENDING_COMPLETE = 0xA1;
// A shift is 0x90 plus the codeset, here 0x90 + 5. With bit 0x08 clear it locks: every later
// element is read in the new codeset, so codeset 0 elements must come before it.
inline constexpr UCHAR Q931_LOCKING_SHIFT_5 = 0x95;
inline constexpr UCHAR Q931_LOCKING_SHIFT_6 = 0x96;

// Channel identification octets: an exclusive B channel is 0x88 OR the
// channel; a request names any channel, the D channel or none.
inline constexpr UCHAR CHANNEL_EXCLUSIVE = 0x88;
// Bit 0x08 is clear here, so no channel is insisted on; compare 0x88 | 2 = 0x8A, which is exactly
// channel 2.
inline constexpr UCHAR CHANNEL_ANY = 0x83;
inline constexpr UCHAR CHANNEL_D = 0x84;
inline constexpr UCHAR CHANNEL_NONE = 0x80;

// A party number's first octet: unknown type and plan, no octet 3a.
inline constexpr UCHAR CALLED_NUMBER_UNKNOWN = 0x80;

inline constexpr USHORT CAUSE_NORMAL_CLEARING = 16;
inline constexpr USHORT CAUSE_USER_BUSY = 17;
inline constexpr USHORT CAUSE_INVALID_NUMBER_FORMAT = 28;
inline constexpr USHORT CAUSE_NORMAL_UNSPECIFIED = 31;
inline constexpr USHORT CAUSE_STATUS_ENQUIRY_RESPONSE = 30;
inline constexpr USHORT CAUSE_CHANNEL_UNACCEPTABLE = 44;
inline constexpr USHORT CAUSE_INVALID_CALL_REFERENCE = 81;
inline constexpr USHORT CAUSE_INCOMPATIBLE_DESTINATION = 88;
inline constexpr USHORT CAUSE_INVALID_MESSAGE = 95;
inline constexpr USHORT CAUSE_MANDATORY_IE_MISSING = 96;
inline constexpr USHORT CAUSE_MESSAGE_TYPE_UNKNOWN = 97;
inline constexpr USHORT CAUSE_IE_UNKNOWN = 99;
inline constexpr USHORT CAUSE_INVALID_IE_CONTENTS = 100;
inline constexpr USHORT CAUSE_WRONG_STATE = 101;
inline constexpr USHORT CAUSE_RECOVERY_ON_TIMER = 102;
inline constexpr USHORT CAUSE_INTERWORKING = 111;

// Results the CAPI layer returns as info values.
inline constexpr USHORT L3_OK = 0;
// Each failure is nonzero and distinct, so comparing with L3_OK settles success and the value
// tells the reason.
inline constexpr USHORT L3_NO_BUFFER = 0x1107;
inline constexpr USHORT L3_NO_OVERFLOW_MEMORY = 0x1108;
inline constexpr USHORT L3_IE_TOO_LONG = 0x11F0;
inline constexpr USHORT L3_NO_BEARER_CAPABILITY = 0x11F1;
inline constexpr USHORT L3_BAD_B_CHANNEL_INFORMATION = 0x11F2;
inline constexpr USHORT L3_NOT_IN_THIS_STATE = 0x2001;
