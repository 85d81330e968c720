// The display lines of one Facility element. The type decoders add a
// labelled line per element and the content decoders write their value
// into the last one; the list is printed when the element is done. One
// list is current at a time.
#pragma once

#include <array>
#include <cstdint>

#include "lines/decoder_context.h"

namespace dchmon {

struct FacLine {
  std::uint8_t octet = 0;
  std::uint8_t value = 0;
  std::uint8_t mask = 0;
  std::array<char, 20> label{};
  std::array<char, 26> text{};
};

inline constexpr std::uint8_t FAC_LINES_MAX = 255;

struct FacLineList {
  std::array<FacLine, FAC_LINES_MAX> lines{};
  std::uint8_t count = 0;
  // Lines that found the list full. Once there are any, the last line says
  // how many, and amendments (which belong to a dropped line) are dropped.
  std::uint32_t dropped = 0;
};

void FacLinesBegin(FacLineList& list);
void FacLineAdd(std::uint8_t octet, std::uint8_t value, std::uint8_t mask, const char* label, const char* text);
void FacLineAmend(const char* label, const char* text);
void FacLinesFree(FacLineList& list);
void PrintFacLines(DecoderContext& context, const FacLineList& list);

}  // namespace dchmon
