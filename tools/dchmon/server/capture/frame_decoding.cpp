#include "frame_decoding.h"

#include "lapd/layer2_decoder.h"
#include "layer3/layer3_decoder.h"

namespace dchmon {
namespace {

constexpr std::size_t SHORTEST_TRACED_FRAME = 3;
constexpr std::size_t LONGEST_HEADER_ONLY_FRAME = 4;

// SAPI 63 with either C/R bit, TEI 127.
bool IsTeiManagement(const std::vector<std::uint8_t>& octets) {
  return (octets[0] & 0xFC) == 0xFC && (octets[1] & 0xFE) == 0xFE;
}

}  // namespace

void DecodeCapturedFrame(DecoderContext& context, const CapturedFrame& frame, const DecodeSettings& settings) {
  const ByteView octets(frame.octets);
  // The interface is the line: a capture of one line prints as the server
  // does, which numbers layer 2 from 0 and layer 3 from 1.
  const auto line = static_cast<std::uint8_t>(frame.interfaceId);
  if (frame.linkType != LINKTYPE_LINUX_LAPD) {
    if (settings.layer2) {
      DecodeLayer2(context, octets, line, static_cast<std::uint16_t>(octets.Size()), frame.direction,
                   settings.otherLinkMode);
    }
    return;
  }
  const std::size_t length = frame.octets.size();
  if (length < SHORTEST_TRACED_FRAME) return;
  if (length <= LONGEST_HEADER_ONLY_FRAME || IsTeiManagement(frame.octets)) {
    if (settings.layer2) {
      DecodeLayer2(context, octets, line, static_cast<std::uint16_t>(length), frame.direction, LAYER2_MODE_LAPD);
    }
    return;
  }
  // A U frame has one control octet, I and S frames two.
  const std::size_t header = (frame.octets[2] & 0x01) != 0 ? 3 : 4;
  if (settings.layer2) {
    DecodeLayer2(context, octets, line, static_cast<std::uint16_t>(header), frame.direction, LAYER2_MODE_LAPD);
  }
  if (settings.layer3Detail) {
    DecodeLayer3(context, octets.From(header), *settings.layer3Detail, frame.direction,
                 static_cast<std::uint8_t>(line + 1));
  }
}

}  // namespace dchmon
