// What the facility decoders' tests share: a run of one decoder over
// octets with a line list of its own, giving the lines it left (as
// "label: value"), its standard-error text, its abort code and the octets
// it counted.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ber/ber_buf.h"
#include "ber/decode_abort.h"
#include "ber/fac_lines.h"
#include "ber/scratch_pool.h"

namespace dchmon::testing {

// "Label: value", "Label:" for an empty value.
inline std::vector<std::string> CompactLines(const FacLineList& list) {
  std::vector<std::string> lines;
  for (std::uint8_t i = 0; i < list.count; ++i) {
    const std::string text = list.lines[i].text.data();
    lines.push_back(std::string(list.lines[i].label.data()) + ":" + (text.empty() ? "" : " " + text));
  }
  return lines;
}

struct BerRun {
  std::vector<std::string> lines;
  std::string errors;
  int code = 0;
  std::uint32_t counter = 0;
};

// The decoder runs as the ROSE decoder would call it: a line "Start" is
// the last line present when it begins.
inline BerRun RunBerDecoder(std::span<const std::uint8_t> octets,
                            const std::function<void(BerBuf&, std::uint32_t&)>& decode) {
  static const bool poolMade = (ScratchPoolInit(512, 512), true);
  (void)poolMade;
  FacLineList list;
  FacLinesBegin(list);
  FacLineAdd(0, 0, 0, "Start", "");
  BerBuf buffer;
  BerBufInstall(buffer, octets.data(), octets.size());
  BerRun run;
  ::testing::internal::CaptureStderr();
  try {
    decode(buffer, run.counter);
  } catch (const DecodeAbortError& abort) {
    run.code = abort.code;
  }
  run.errors = ::testing::internal::GetCapturedStderr();
  ScratchPoolReset();
  run.lines = CompactLines(list);
  FacLinesFree(list);
  return run;
}

}  // namespace dchmon::testing

namespace dchmon::testing {

// The octets in a heap block of exactly their size, so that the sanitizer
// build stops at any read past them.
inline void DecodeExactly(const std::vector<std::uint8_t>& octets,
                          const std::function<void(std::span<const std::uint8_t>)>& decode) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[octets.size()]);
  std::copy(octets.begin(), octets.end(), copy.get());
  decode(std::span<const std::uint8_t>(copy.get(), octets.size()));
}

// Each octet in turn changed: raised by one, its constructed bit flipped,
// and replaced by 00, 7F, 81, 84 and FF (lengths beyond the data, long
// forms, other tags).
inline void DecodeEveryChangedOctet(const std::vector<std::uint8_t>& octets,
                                    const std::function<void(std::span<const std::uint8_t>)>& decode) {
  for (std::size_t i = 0; i < octets.size(); ++i) {
    const std::uint8_t original = octets[i];
    for (const std::uint8_t changed : {static_cast<std::uint8_t>(original + 1), static_cast<std::uint8_t>(original ^ 0x20),
                                       std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0x81}, std::uint8_t{0x84},
                                       std::uint8_t{0xFF}}) {
      std::vector<std::uint8_t> variant = octets;
      variant[i] = changed;
      DecodeExactly(variant, decode);
    }
  }
}

// BER written in hex: the tag, the definite length of the contents (short
// or long form), the contents.
inline std::string Tlv(const std::string& tagHex, const std::string& contentHex) {
  std::string digits;
  for (char c : contentHex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  const std::size_t length = digits.size() / 2;
  char header[32];
  if (length < 0x80) {
    std::snprintf(header, sizeof header, " %02zX ", length);
  } else {
    std::snprintf(header, sizeof header, " 81 %02zX ", length);
  }
  return tagHex + header + contentHex;
}

// The same with the indefinite length and the end-of-contents octets.
inline std::string Indefinite(const std::string& tagHex, const std::string& contentHex) {
  return tagHex + " 80 " + contentHex + " 00 00";
}

}  // namespace dchmon::testing
