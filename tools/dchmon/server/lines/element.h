// One variable-length information element as its decoder sees it:
// identifier at offset 0, length octet at offset 1, contents from offset 2,
// ending at offset length octet + 2. When the length octet reaches past the
// message, the element holds only what the message holds; an octet outside
// it reads as nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "lines/byte_view.h"

namespace dchmon {

class Element {
 public:
  // `rest` starts at the identifier and runs to the end of the message.
  explicit Element(ByteView rest)
      : bytes_(rest.Sub(0, rest.At(1) ? std::size_t{*rest.At(1)} + 2 : rest.Size())) {}

  std::uint8_t Identifier() const { return bytes_.At(0).value_or(0); }
  bool HasLengthOctet() const { return bytes_.Holds(1); }
  // The length octet as sent (0 when the message ends before it).
  std::uint8_t Length() const { return bytes_.At(1).value_or(0); }
  // Offset of the octet after the element, by its length octet.
  std::size_t End() const { return std::size_t{Length()} + 2; }

  std::optional<std::uint8_t> At(std::size_t offset) const { return bytes_.At(offset); }
  // What the element holds of count octets from offset on.
  ByteView Range(std::size_t offset, std::size_t count) const { return bytes_.Sub(offset, count); }
  // From offset to the element's end.
  ByteView From(std::size_t offset) const { return bytes_.From(offset); }

 private:
  ByteView bytes_;
};

class DecoderContext;

// The decoder of one kind of element, called after the element's header
// lines at decoder detail 1.
using ElementDecoder = void (*)(DecoderContext& context, const Element& element);

}  // namespace dchmon
