/*
 * Turns bytes and numbers into upper case hex text for tests, and hex text back into bytes.
 */
#include "testsupport/hex.h"

#include <cstdio>

namespace testsupport {

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Room for a blank, two figures and the terminator.
  char figures[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(figures, sizeof figures, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += figures;
  }
  return text;
}

// `figures` is a minimum width: 0x21 with 4 gives "0021", and longer values are not cut.
std::string HexNumber(unsigned long value, int figures) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*lX", figures, value);
  return text;
}

std::vector<std::uint8_t> BytesOfHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  std::string figures;
  for (char c : hex) {
    // Blanks may stand anywhere, even inside a pair.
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
