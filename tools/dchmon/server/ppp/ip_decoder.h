// The IPv4 header of a packet in one line (with a two-line column header
// every 7 packets), then one line for its TCP, UDP or ICMP header or a
// short dump of any other payload. Malformed packets get German texts.
#pragma once

#include <cstdint>

#include "lines/byte_view.h"
#include "lines/decoder_context.h"

namespace dchmon {

// The type field that must come before the header: the PPP protocol 0x0021,
// or the Ethernet type 08 00.
inline constexpr std::uint8_t IP_IN_PPP = 0;
inline constexpr std::uint8_t IP_IN_ETHERNET = 1;

// frame: from the two-octet type field to the end of the traced frame;
// the payload lines stop there whatever the IP total length says.
void DecodeIp(DecoderContext& context, ByteView frame, std::uint8_t kind);
// The TCP line from the segment's header.
void DecodeTcp(DecoderContext& context, ByteView tcpHeader);

}  // namespace dchmon
