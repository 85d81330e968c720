// The protocol table: each PPP protocol the decoder names, with the decoder
// of its kind and, for those that negotiate, the decoder of its options.
#pragma once

#include "ppp_packet.h"

struct PppProtocol {
  USHORT number;
  const char* name;  // five characters, so that the columns line up
  PacketDecode decode;
  OptionText options;
};

// A protocol the table does not hold: named by its number, decoded as data.
inline constexpr PppProtocol UnknownPppProtocol{0, nullptr, DecodeDataPacket, nullptr};

const PppProtocol& FindPppProtocol(USHORT number);

inline constexpr USHORT PPP_PROTOCOL_IP = 0x0021;
