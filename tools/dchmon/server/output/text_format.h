// Number and padding texts of the trace header.
#pragma once

#include <cstdint>
#include <string>

namespace dchmon {

inline constexpr int FORMAT_HEX = 1;
inline constexpr int FORMAT_DECIMAL = 2;

// Style 1: four upper-case hex figures ("0x" in front when prefix is set);
// style 2: decimal; any other style: empty.
std::string FormatWord(std::uint16_t value, int style, int prefix);
// As FormatWord with eight hex figures.
std::string FormatDword(std::uint32_t value, int style, int prefix);
// Blanks appended until the text is width - 1 characters long.
std::string PadText(const std::string& text, std::size_t width);

}  // namespace dchmon
