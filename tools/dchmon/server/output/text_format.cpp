/*
 * Turns 16- and 32-bit numbers into text through one snprintf helper and pads text to a column
 * width.
 */
#include "text_format.h"

#include <cstdio>

namespace dchmon {
namespace {

std::string Formatted(const char* format, unsigned long value) {
  // The longest texts, such as 0xFFFFFFFF or 4294967295, take 10 characters and the final null.
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string FormatWord(std::uint16_t value, int style, int prefix) {
  if (style == FORMAT_HEX) return Formatted(prefix != 0 ? "0x%4.4lX" : "%4.4lX", value);
  if (style == FORMAT_DECIMAL) return Formatted("%lu", value);
  return "";
}

std::string FormatDword(std::uint32_t value, int style, int prefix) {
  if (style == FORMAT_HEX) return Formatted(prefix != 0 ? "0x%8.8lX" : "%8.8lX", value);
  if (style == FORMAT_DECIMAL) return Formatted("%lu", value);
  return "";
}

std::string PadText(const std::string& text, std::size_t width) {
  // A width of 0 is caught first, since width - 1 would wrap round to the largest size_t.
  if (width == 0 || text.size() >= width - 1) return text;
  return text + std::string(width - 1 - text.size(), ' ');
}

}  // namespace dchmon
