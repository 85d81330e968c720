// The fields behind the header of call set-up packets: address lengths and
// addresses, the facility field with the packet-size (0x42) and window-size
// (0x43) facilities, and the call user data that asks for 1024-octet packets.
#pragma once

#include <span>

#include "ntdef.h"

inline constexpr UCHAR X25_FACILITY_PACKET_SIZE = 0x42;
inline constexpr UCHAR X25_FACILITY_WINDOW_SIZE = 0x43;
inline constexpr UCHAR X25_FACILITY_FIELD_MAX = 109;
// The packet size that call user data beginning with the marker asks for.
inline constexpr USHORT X25_EUROSFT_PACKET_SIZE = 1024;

// Where the parts of the address block lie, counted from its first octet
// (the address-length octet).
struct X25CallFields {
  bool hasFacilityLength;  // the facility-length octet is there
  bool complete;           // and the whole facility field too
  USHORT facilitiesOffset;
  UCHAR facilityLength;
  USHORT userDataOffset;
};
X25CallFields X25ReadCallFields(std::span<const UCHAR> addressBlock);

// What acceptable facilities set for a channel.
struct X25FacilityValues {
  bool packetSizeSeen;
  USHORT packetSize;
  bool windowSeen;
  UCHAR window;
};

// True when the field is invalid: longer than 109 octets, a facility whose
// parameters run past its end, or a packet or window size the channel cannot
// take (unequal directions, a packet size outside 128..2048, a window of 0 or
// beyond the modulus). Other facilities are skipped.
bool X25ParseFacilities(std::span<const UCHAR> field, UCHAR modulus, X25FacilityValues& values);

// Call user data with "EUROSFT92" behind its first four octets.
bool X25IsEurosftCall(std::span<const UCHAR> userData);

// The address block of a call set-up: complete, with acceptable facilities.
// `values` gets the facilities, and a packet size of 1024 when the block
// has no packet-size facility and its call user data carries the marker.
bool X25AcceptCallFields(std::span<const UCHAR> addressBlock, UCHAR modulus, X25FacilityValues& values);
