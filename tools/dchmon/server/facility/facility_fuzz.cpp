// A Facility element from its identifier on, as the layer-3 walk hands it
// over, with lines printed into nothing.
#include <cstddef>
#include <cstdint>

#include "decoder_testsupport/discarding_sink.h"
#include "facility_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dchmon::testing::DiscardingSink sink;
  dchmon::DecoderContext context(sink);
  dchmon::DecodeFacility(context, dchmon::Element(dchmon::ByteView(std::span<const std::uint8_t>(data, size))));
  return 0;
}
