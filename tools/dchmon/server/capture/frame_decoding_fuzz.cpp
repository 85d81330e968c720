// Traced frames through layer 2 and layer 3 at detail 1, as the server
// decodes them: the first octet picks the direction, the rest is the frame.
#include <cstddef>
#include <cstdint>

#include "decoder_testsupport/discarding_sink.h"
#include "frame_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  dchmon::testing::DiscardingSink sink;
  dchmon::DecoderContext context(sink);
  dchmon::CapturedFrame frame;
  frame.direction = data[0] % 3;
  frame.octets.assign(data + 1, data + size);
  dchmon::DecodeCapturedFrame(context, frame, dchmon::DecodeSettings{true, dchmon::DETAIL_COMPLETE, 0});
  return 0;
}
