// How the D-channel protocols differ in layer 3's reading and building of
// messages: one record per protocol code. A code without a row of its own
// (among them 22 and 24, and 23, which runs as 1) behaves as protocol 1.
#pragma once

#include "ntdef.h"

inline constexpr USHORT L3_PROTOCOL_DSS1 = 1;
inline constexpr USHORT L3_PROTOCOL_5ESS = 4;
inline constexpr USHORT L3_PROTOCOL_DMS100 = 6;
inline constexpr USHORT L3_PROTOCOL_NI1 = 10;
inline constexpr USHORT L3_PROTOCOL_BLUE_BOOK = 11;
inline constexpr USHORT L3_PROTOCOL_TPH1962 = 14;
inline constexpr USHORT L3_PROTOCOL_INS64 = 18;
inline constexpr USHORT L3_PROTOCOL_G3_PBX = 19;
inline constexpr USHORT L3_PROTOCOL_5ESS_FAMILY = 25;

// Where SETUP carries the called number.
enum class SetupCalledNumber : UCHAR {
  Element,        // called party number of at most 21 octets, the rest kept
  WholeElement,   // called party number, first octet 0x80, not limited
  KeypadFacility, // the characters in a keypad facility
  None,
};

struct L3Variant {
  USHORT protocol;
  bool escapedTypes;            // message type 0 is followed by the real type
  bool flagsUnknownCodeset6;    // an unknown codeset-6 element is unrecognised
  bool bearerOctet6Free;        // bearer capability octet 6 is not tested
  bool causeLocation7Refused;
  bool foreignCodingAccepted;   // cause and progress of a non-CCITT coding standard
  bool sendingComplete;         // in SETUP and in the overflow INFORMATION
  SetupCalledNumber setupCalledNumber;
  bool infoNumberAsKeypad;      // INFORMATION carries the number as keypad facility
  bool callingTypeFromLength;   // else the fixed calling numbering applies
  bool hlcInSetup;
  bool callAppearanceForVoice;  // voice SETUP names a call appearance, not a number
};

const L3Variant& L3VariantOf(USHORT protocol);
