// Any octets as a packet from a DTE: decoding stays inside them, and what
// decodes encodes back to a packet that decodes the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "x25_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sim::network;
  X25Decoded decoded = DecodeX25Packet(std::span<const std::uint8_t>(data, size));
  if (!decoded.packet) return 0;
  X25Decoded again = DecodeX25Packet(EncodeX25Packet(*decoded.packet));
  if (!again.packet || !(*again.packet == *decoded.packet)) std::abort();
  return 0;
}
