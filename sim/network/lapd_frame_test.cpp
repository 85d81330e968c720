/*
 * Checks the LAPD codec against literal octets, so that an error made alike in decoder and encoder
 * still shows. One table runs in both directions, a second pairs malformed frames with the exact
 * error expected, and a last test makes sure that the decoder stays within its span.
 */
#include "lapd_frame.h"
#include "testsupport/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim::network {
namespace {

struct CodecCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  LapdFrame frame;
};

// Takes its arguments in the order of LapdFrame's members, which the aggregate initialisation
// relies on. The defaults let U frames leave out N(S), N(R) and information.
LapdFrame Make(std::uint8_t sapi, bool cr, std::uint8_t tei, FrameType type, bool pf, std::uint8_t ns = 0,
               std::uint8_t nr = 0, std::vector<std::uint8_t> info = {}) {
  return LapdFrame{sapi, cr, tei, type, pf, ns, nr, std::move(info)};
}

const std::vector<CodecCase>& CodecCases() {
  static const std::vector<CodecCase> cases{
      {"SABME with P from user", {0x00, 0x81, 0x7F}, Make(0, false, 64, FrameType::SABME, true)},
      {"SABME without P", {0x00, 0x81, 0x6F}, Make(0, false, 64, FrameType::SABME, false)},
      {"UA with F from network", {0x00, 0x81, 0x73}, Make(0, false, 64, FrameType::UA, true)},
      {"DM with F", {0x02, 0x01, 0x1F}, Make(0, true, 0, FrameType::DM, true)},
      {"DISC", {0x02, 0xFD, 0x43}, Make(0, true, 126, FrameType::DISC, false)},
      {"RR response F, N(R) 5", {0x00, 0x81, 0x01, 0x0B}, Make(0, false, 64, FrameType::RR, true, 0, 5)},
      {"RNR N(R) 127", {0x02, 0x81, 0x05, 0xFE}, Make(0, true, 64, FrameType::RNR, false, 0, 127)},
      {"REJ N(R) 3", {0x40, 0x81, 0x09, 0x06}, Make(16, false, 64, FrameType::REJ, false, 0, 3)},
      {"I N(S) 2 N(R) 1 P", {0x00, 0x81, 0x04, 0x03, 0x08, 0x01},
       Make(0, false, 64, FrameType::I, true, 2, 1, {0x08, 0x01})},
      {"broadcast UI SETUP", {0x02, 0xFF, 0x03, 0x08, 0x01, 0x01, 0x05},
       Make(0, true, 127, FrameType::UI, false, 0, 0, {0x08, 0x01, 0x01, 0x05})},
      {"TEI request", {0xFC, 0xFF, 0x03, 0x0F, 0x12, 0x34, 0x01, 0xFF},
       Make(63, false, 127, FrameType::UI, false, 0, 0, {0x0F, 0x12, 0x34, 0x01, 0xFF})},
      {"FRMR with information", {0x02, 0x81, 0x87, 0x01, 0x02, 0x03, 0x04, 0x05},
       Make(0, true, 64, FrameType::FRMR, false, 0, 0, {1, 2, 3, 4, 5})},
      {"XID", {0x02, 0x81, 0xBF, 0x82}, Make(0, true, 64, FrameType::XID, true, 0, 0, {0x82})},
  };
  return cases;
}

TEST(LapdFrameCodec, DecodesAndEncodesEveryFrameType) {
  for (const auto& c : CodecCases()) {
    LapdDecoded decoded = DecodeLapdFrame(c.bytes);
    // ASSERT rather than EXPECT, because the lines below dereference the frame. The first refused
    // case therefore ends the whole test.
    ASSERT_TRUE(decoded.frame) << c.name << ": " << testsupport::Hex(c.bytes) << " rejected as " << LapdErrorName(decoded.error);
    EXPECT_EQ(*decoded.frame, c.frame) << c.name << ": " << testsupport::Hex(c.bytes) << " decoded as "
                                       << FrameTypeName(decoded.frame->type);
    // Encodes the expected frame, not the decoded one, so a decoding error cannot carry over into
    // this check.
    EXPECT_EQ(EncodeLapdFrame(c.frame), c.bytes) << c.name << ": encoded " << testsupport::Hex(EncodeLapdFrame(c.frame));
  }
}

struct RejectCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  LapdError error;
};

TEST(LapdFrameCodec, RejectsFramesThatLieAboutThemselves) {
  std::vector<std::uint8_t> oversized{0x00, 0x81, 0x00, 0x00};
  oversized.resize(4 + LAPD_N201 + 1, 0x55);
  // Each case breaks one rule, so the expected error does not hang on the order of the decoder's
  // checks. SREJ is here because S_CODES has no entry for 0x0D.
  const std::vector<RejectCase> cases{
      {"empty", {}, LapdError::TooShort},
      {"address only", {0x00, 0x81}, LapdError::TooShort},
      {"I frame cut after first control octet", {0x00, 0x81, 0x00}, LapdError::TooShort},
      {"S frame cut after first control octet", {0x00, 0x81, 0x01}, LapdError::TooShort},
      {"two-octet SAPI field", {0x01, 0x81, 0x7F}, LapdError::BadAddress},
      {"TEI octet without EA", {0x00, 0x80, 0x7F}, LapdError::BadAddress},
      {"SREJ", {0x00, 0x81, 0x0D, 0x00}, LapdError::UndefinedControl},
      {"unknown U frame", {0x00, 0x81, 0x2F}, LapdError::UndefinedControl},
      {"SABME with information", {0x00, 0x81, 0x7F, 0x00}, LapdError::WrongLength},
      {"RR with information", {0x00, 0x81, 0x01, 0x00, 0x00}, LapdError::WrongLength},
      {"UA with information", {0x00, 0x81, 0x73, 0x08}, LapdError::WrongLength},
      {"I frame over N201", oversized, LapdError::InfoTooLong},
  };
  for (const auto& c : cases) {
    LapdDecoded decoded = DecodeLapdFrame(c.bytes);
    EXPECT_FALSE(decoded.frame) << c.name << ": " << testsupport::Hex(c.bytes) << " was accepted";
    // Compared even when the frame was wrongly accepted, so that the output names the error as
    // well.
    EXPECT_EQ(decoded.error, c.error) << c.name << ": got " << LapdErrorName(decoded.error) << ", want "
                                      << LapdErrorName(c.error);
  }
}

TEST(LapdFrameCodec, DecodesOnlyTheBytesItIsGiven) {
  // The frame sits inside a larger buffer; the decoder sees only its span.
  std::vector<std::uint8_t> buffer{0x00, 0x81, 0x00, 0x02, 0xAA, 0xBB, 0xCC, 0xDD};
  // Six octets are four of address and control and two of information; 0xCC and 0xDD lie just
  // behind the span.
  LapdDecoded decoded = DecodeLapdFrame(std::span(buffer).first(6));
  ASSERT_TRUE(decoded.frame);
  // The outer parentheses keep the macro from taking the comma between the braces as an argument
  // separator.
  EXPECT_EQ(decoded.frame->info, (std::vector<std::uint8_t>{0xAA, 0xBB}));
}

}  // namespace
}  // namespace sim::network
