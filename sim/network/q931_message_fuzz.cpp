// Any bytes as the information field of a call control message reaching the
// exchange: what decodes, re-encoded, decodes to the same message, and every
// element reader takes any contents; what an element reader accepts, its
// writer writes so that the reader reads the same again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "q931_elements.h"
#include "q931_message.h"

namespace sim::network {
namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

template <typename Decoder, typename Encoder>
void RequireStableRecoding(Contents contents, Decoder decode, Encoder encode, const char* what) {
  const auto decoded = decode(contents);
  if (!decoded) return;
  const std::vector<std::uint8_t> encoded = encode(*decoded);
  Require(decode(encoded) == decoded, what);
}

void ReadElement(const InformationElement& element) {
  const Contents contents(element.contents);
  DecodeBearerCapability(contents);
  DecodeRestartClass(contents);
  RequireStableRecoding(contents, DecodeChannelIdentification, EncodeChannelIdentification,
                        "channel identification read differently after writing");
  RequireStableRecoding(contents, DecodeCause, EncodeCause, "cause read differently after writing");
  RequireStableRecoding(contents, DecodePartyNumber, EncodePartyNumber, "party number read differently after writing");
  RequireStableRecoding(contents, DecodeCallState, EncodeCallState, "call state read differently after writing");
}

}  // namespace
}  // namespace sim::network

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sim::network;
  const Q931Decoded decoded = DecodeQ931(std::span(data, size));
  if (!decoded.message) {
    Require(decoded.error != Q931Error::None, "a refused message without an error");
    return 0;
  }
  const Q931Message& message = *decoded.message;
  MessageTypeName(message.type);
  for (const InformationElement& element : message.elements) ReadElement(element);
  const Q931Decoded again = DecodeQ931(EncodeQ931(message));
  Require(again.message == message && !again.overrunElement, "the message reads differently after writing");
  return 0;
}
