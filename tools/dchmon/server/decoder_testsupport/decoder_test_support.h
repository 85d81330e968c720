// What the decoder tests share: a sink that keeps the lines, octets written
// in hex, readable names for table rows, and the check that a decoder reads
// nothing outside any cut of its input.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lines/decoder_context.h"

namespace dchmon::testing {

class CapturedLines : public LineSink {
 public:
  void Line(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// A context of its own with the lines it printed.
struct CapturingDecoder {
  CapturedLines captured;
  DecoderContext context{captured};

  std::vector<std::string> Take() { return std::exchange(captured.lines, {}); }
};

// "02 01 7F" -> {0x02, 0x01, 0x7F}; blanks are ignored.
inline std::vector<std::uint8_t> Octets(const std::string& hex) {
  std::vector<std::uint8_t> octets;
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    octets.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return octets;
}

// A test name from free text: letters and digits kept, the rest dropped.
inline std::string TestName(const std::string& text) {
  std::string name;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

// Every prefix of the octets, each in a heap block of exactly its size, so
// that the sanitizer build stops at any read past the cut.
inline void DecodeEveryCut(const std::vector<std::uint8_t>& octets,
                           const std::function<void(std::span<const std::uint8_t>)>& decode) {
  for (std::size_t length = 0; length <= octets.size(); ++length) {
    std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[length]);
    std::copy_n(octets.begin(), length, cut.get());
    decode(std::span<const std::uint8_t>(cut.get(), length));
  }
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "[" + line + "]\n";
  return text;
}

}  // namespace dchmon::testing
