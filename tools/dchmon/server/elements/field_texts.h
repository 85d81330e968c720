// Texts several element decoders share.
#pragma once

#include <cstdint>

namespace dchmon {

// By bits 7..6 of a coding-standard field.
inline const char* CodingStandardText(std::uint8_t twoBits) {
  static constexpr const char* Texts[] = {"CCITT", "Reserved", "National Standard", "Network defined"};
  return Texts[twoBits & 3];
}

// The "%s" of a flag format: nothing when the bit is set, "Not " when it
// is clear.
inline const char* NotUnlessSet(std::uint8_t octet, std::uint8_t bit) { return (octet & bit) != 0 ? "" : "Not "; }

}  // namespace dchmon
