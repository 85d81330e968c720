// Layer-2 headers in both modes: the first octet picks mode, direction and
// how much of the frame counts as header; the rest is the frame.
#include <cstddef>
#include <cstdint>

#include "decoder_testsupport/discarding_sink.h"
#include "layer2_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  dchmon::testing::DiscardingSink sink;
  dchmon::DecoderContext context(sink);
  const std::uint8_t choice = data[0];
  const dchmon::ByteView frame(std::span<const std::uint8_t>(data + 1, size - 1));
  const std::uint16_t length = (choice & 0x08) != 0 ? static_cast<std::uint16_t>(frame.Size()) : (choice >> 4);
  dchmon::DecodeLayer2(context, frame, 0, length, choice % 3, (choice >> 2) & 1);
  return 0;
}
