#include "element_test_cases.h"

#include <cstdint>
#include <span>

namespace dchmon {
namespace {

using testing::CapturingDecoder;
using testing::Octets;

TEST_P(ElementDecoders, PrintTheirFields) {
  CapturingDecoder decoder;
  const std::vector<std::uint8_t> octets = Octets(GetParam().element);
  GetParam().decoder(decoder.context, Element(ByteView(octets)));
  EXPECT_EQ(decoder.Take(), GetParam().expected) << GetParam().element;
}

// Every cut of the element, as a message that ends early would leave it.
TEST_P(ElementDecoders, ReadNothingOutsideAnyCut) {
  CapturingDecoder decoder;
  testing::DecodeEveryCut(Octets(GetParam().element), [&](std::span<const std::uint8_t> cut) {
    GetParam().decoder(decoder.context, Element(ByteView(cut)));
  });
}

}  // namespace
}  // namespace dchmon
