// Decodes one captured frame as the monitor server's poll threads hand a
// traced frame to the decoders: LAPD frames of 3 or 4 octets and
// TEI-management frames to layer 2 whole; any other LAPD frame's header to
// layer 2 and its information field to layer 3. Frames of other link types
// (PPP, LAPB/X.75) go to layer 2 whole.
#pragma once

#include <cstdint>
#include <optional>

#include "captured_frame.h"
#include "lines/decoder_context.h"

namespace dchmon {

struct DecodeSettings {
  bool layer2 = true;
  // The layer-3 decoder detail; none leaves layer 3 out.
  std::optional<std::uint8_t> layer3Detail = DETAIL_COMPLETE;
  // Layer-2 mode of frames that are not LAPD: 0 X.75/LAPB, 1 LAPD.
  std::uint8_t otherLinkMode = 0;
};

void DecodeCapturedFrame(DecoderContext& context, const CapturedFrame& frame, const DecodeSettings& settings);

}  // namespace dchmon
