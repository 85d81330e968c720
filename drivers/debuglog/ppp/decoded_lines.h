// Test support: decodes frames given in hex and collects what reaches the
// sink, with a fixed local time so that prefixes can be compared exactly.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ppp_decoder.h"
#include "testsupport/hex.h"

using testsupport::BytesOfHex;

// Every piece the decoder delivered, in order: prefix, text, prefix, text...
class DecodedLines {
 public:
  static constexpr TIME_FIELDS LineTime{.Year = 1999, .Month = 3, .Day = 4, .Hour = 14,
                                        .Minute = 3, .Second = 7, .Milliseconds = 45,
                                        .Weekday = 4};

  PppLineSink Sink() {
    return PppLineSink{this, &DecodedLines::Deliver, &DecodedLines::QueryLocalTime, lineBuffer};
  }

  // Decodes bytes from a heap block of exactly their size, so that the
  // sanitizer sees any read past the frame.
  void Decode(const std::vector<UCHAR>& bytes, LONG direction, LONG channel,
              const char* shortName = "wanmp") {
    const auto frame = std::make_unique<UCHAR[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), frame.get());
    const PppFrame input{bytes.empty() ? nullptr : frame.get(), static_cast<ULONG>(bytes.size()),
                         direction, channel};
    PppDecodeFrame(state, shortName, input, Sink());
  }

  void DecodeHex(const std::string& hex, LONG direction, LONG channel) {
    Decode(BytesOfHex(hex), direction, channel);
  }

  // The texts of the lines, without their prefixes.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (std::size_t i = 1; i < pieces.size(); i += 2) texts.push_back(pieces[i]);
    return texts;
  }

  std::string All() const {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
  }

  void Clear() { pieces.clear(); }

  PppDecoderState state;
  std::vector<std::string> pieces;
  std::array<char, 1024> lineBuffer{};

 private:
  static void Deliver(void* context, const char* piece) {
    static_cast<DecodedLines*>(context)->pieces.emplace_back(piece);
  }
  static void QueryLocalTime(void*, TIME_FIELDS* time) { *time = LineTime; }
};

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  [" + line + "]\n";
  return text;
}
