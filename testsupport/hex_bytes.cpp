/*
 * Reads hex text into bytes, pair by pair, skipping blanks: "C0 21" and "C021" both give 0xC0 and
 * 0x21.
 */
#include "testsupport/hex_bytes.h"

namespace testsupport {

std::vector<std::uint8_t> BytesOfHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  std::string figures;
  for (char c : hex) {
    if (c == ' ') continue;
    figures += c;
    if (figures.size() == 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(figures, nullptr, 16)));
      figures.clear();
    }
  }
  return bytes;
}

}  // namespace testsupport
