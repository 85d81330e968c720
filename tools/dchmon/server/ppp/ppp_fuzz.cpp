// PPP frames from their protocol field, and IP packets behind either type
// field: the first octet picks which and the direction.
#include <cstddef>
#include <cstdint>

#include "decoder_testsupport/discarding_sink.h"
#include "ip_decoder.h"
#include "ppp_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  dchmon::testing::DiscardingSink sink;
  dchmon::DecoderContext context(sink);
  const dchmon::ByteView frame(std::span<const std::uint8_t>(data + 1, size - 1));
  if ((data[0] & 0x04) != 0) {
    dchmon::DecodeIp(context, frame, data[0] & 0x01);
  } else {
    dchmon::DecodePpp(context, frame, 0, data[0] % 3);
  }
  return 0;
}
