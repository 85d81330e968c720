// The position of an element decoder that steps through octet groups
// (3, 3a, 4, 4a, ...): it stops at the element's end, and an octet the
// message does not hold reads as nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "lines/element.h"

namespace dchmon {

class OctetWalk {
 public:
  OctetWalk(const Element& element, std::size_t start) : element_(element), position_(start) {}

  std::size_t Position() const { return position_; }
  // The octet at the position; nothing at or past the element's end.
  std::optional<std::uint8_t> Current() const {
    return position_ < element_.End() ? element_.At(position_) : std::nullopt;
  }
  // The octet n places before the position.
  std::optional<std::uint8_t> Before(std::size_t n) const {
    return n <= position_ ? element_.At(position_ - n) : std::nullopt;
  }
  // True while the octet n places before has its extension bit clear.
  bool ContinuedBefore(std::size_t n) const {
    const auto octet = Before(n);
    return octet && (*octet & 0x80) == 0;
  }
  // Moves on by one; false once the element's end is reached.
  bool Advance() { return ++position_ < element_.End(); }

 private:
  const Element& element_;
  std::size_t position_;
};

}  // namespace dchmon
