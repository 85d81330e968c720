// Layer-3 messages at every decoder detail: the first octet picks detail
// and direction, the rest is the message.
#include <cstddef>
#include <cstdint>

#include "decoder_testsupport/discarding_sink.h"
#include "layer3_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  dchmon::testing::DiscardingSink sink;
  dchmon::DecoderContext context(sink);
  const dchmon::ByteView message(std::span<const std::uint8_t>(data + 1, size - 1));
  dchmon::DecodeLayer3(context, message, data[0] % 3, (data[0] >> 2) % 3, 1);
  return 0;
}
