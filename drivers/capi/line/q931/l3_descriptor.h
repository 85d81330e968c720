// A received message as layer 3 reads it: header values, flags that say what
// was wrong with it, and one slot per information element it knows. Slots
// point into the received message, which outlives the descriptor's use.
#pragma once

#include "ntdef.h"

struct AdapterRecord;

// Descriptor flags.
inline constexpr USHORT L3_FLAG_HANDLED = 0x0001;
inline constexpr USHORT L3_FLAG_TOO_SHORT = 0x0002;
inline constexpr USHORT L3_FLAG_BAD_CALL_REFERENCE = 0x0004;
inline constexpr USHORT L3_FLAG_DUMMY_CALL_REFERENCE = 0x0008;
inline constexpr USHORT L3_FLAG_UNRECOGNISED_REQUIRED = 0x0100;  // comprehension required
inline constexpr USHORT L3_FLAG_UNRECOGNISED = 0x0200;
inline constexpr USHORT L3_FLAG_MANDATORY_MISSING = 0x0400;
inline constexpr USHORT L3_FLAG_MANDATORY_CONTENTS = 0x0800;
// An optional element's contents, lengths that run past the end, or a
// non-locking shift to codesets 1 to 4.
inline constexpr USHORT L3_FLAG_OPTIONAL_CONTENTS = 0x1000;
inline constexpr USHORT L3_FLAG_MANDATORY_LENGTH = 0x2000;
inline constexpr USHORT L3_FLAG_OPTIONAL_LENGTH = 0x4000;

// Slot status: requirement bits set by a message's handler, then what the
// checks found.
inline constexpr USHORT IE_OPTIONAL = 0x0001;
inline constexpr USHORT IE_MANDATORY = 0x0002;
inline constexpr USHORT IE_ACCEPTED = 0x0100;
inline constexpr USHORT IE_MISSING = 0x0200;
inline constexpr USHORT IE_LENGTH_ERROR = 0x0400;
inline constexpr USHORT IE_CONTENTS_ERROR = 0x0800;

enum L3IeSlot : USHORT {
  SLOT_BEARER_CAPABILITY,  // first occurrence; the fourth overwrites it
  SLOT_BEARER_CAPABILITY_2,
  SLOT_BEARER_CAPABILITY_3,
  SLOT_CAUSE,
  SLOT_CALL_STATE,
  SLOT_CHANNEL_IDENTIFICATION,  // first occurrence only
  SLOT_FACILITY,
  SLOT_PROGRESS_INDICATOR,
  SLOT_DISPLAY,
  SLOT_DATE_TIME,
  SLOT_CALLING_NUMBER,
  SLOT_CALLING_SUBADDRESS,
  SLOT_CALLED_NUMBER,
  SLOT_CALLED_SUBADDRESS,
  SLOT_LOW_LAYER_COMPATIBILITY,
  SLOT_HIGH_LAYER_COMPATIBILITY,
  SLOT_KEYPAD_FACILITY,
  SLOT_USER_USER,
  SLOT_RESTART_INDICATOR,
  SLOT_SIGNAL,
  SLOT_MANAGEMENT_INFORMATION,  // codeset 6, 0x7A
  SLOT_INFORMATION_REQUEST,
  SLOT_NETWORK_SPECIFIC_FACILITIES,
  SLOT_CODESET5_1A,
  SLOT_CONNECTED_NUMBER,     // also codeset 5, 0x7C
  SLOT_CONNECTED_SUBADDRESS, // also codeset 5, 0x7D
  SLOT_SPID,
  SLOT_ENDPOINT_IDENTIFIER,
  SLOT_CODESET6_ENDPOINT,    // codeset 6, 0x26
  SLOT_CODESET6_01,
  L3_IE_SLOTS
};

struct IeSlot {
  USHORT identifier;  // 0 while the element is absent
  USHORT length;      // octets after the length octet
  USHORT status;
  const UCHAR* contents;
};

struct L3Descriptor {
  USHORT link;
  AdapterRecord* controller;
  USHORT flags;
  USHORT broadcast;
  USHORT protocolDiscriminator;
  USHORT messageType;  // 0x100 + the real type for an escaped one
  USHORT causeValue;
  USHORT bChannel;     // 0 none, 1, 2
  USHORT callReference;
  USHORT callReferenceFlag;
  USHORT sendingComplete;
  IeSlot ies[L3_IE_SLOTS];
};
