// Packets that carry data rather than negotiation: plain data protocols and
// multilink fragments. Neither shows an identifier.
#include <array>

#include "code_names.h"
#include "ppp_packet.h"

namespace {

// By the begin (bit 7) and end (bit 6) bits of the fragment header.
constexpr std::array<const char*, 4> FragmentPositions{"???", "- E", "B -", "B E"};

}  // namespace

bool DecodeDataPacket(const PppProtocol&, const PppPacket&, PppDecoderState& state) {
  CopyText(state.codeName, "DATA");
  return false;
}

bool DecodeMultilinkFragment(const PppProtocol&, const PppPacket& packet, PppDecoderState& state) {
  CopyText(state.codeName, "DATA ");
  const FrameReader& bytes = packet.bytes;
  if (const auto flags = bytes.U8(2)) state.detail.Append(FragmentPositions[*flags >> 6]);
  if (bytes.Holds(2, 4)) {
    const ULONG sequence = (ULONG{*bytes.U8(2)} & 0x0F) << 8 | *bytes.U8(3);
    state.detail.AppendFormat(" S:%lu L:%lu", sequence, ULONG{*bytes.U16(4)});
  }
  return false;
}
