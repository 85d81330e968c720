// Four-character names of IP protocols and six-character names of TCP
// ports.
#pragma once

#include <cstdint>

namespace dchmon {

// "res." for 255 and every number the table does not list.
const char* IpProtocolName(std::uint8_t protocol);
// Null for a port without a name.
const char* TcpPortName(std::uint16_t port);

}  // namespace dchmon
