// HDLC framing of the network side of a B channel, against octets worked
// out by hand from the standard (flags, zero insertion, FCS low octet first,
// bits least significant first), and frames found again in a stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hdlc_deframer.h"
#include "hdlc_framer.h"
#include "test_terminal.h"
#include "testsupport/hex.h"

namespace sim::network {
namespace {

using testsupport::Hex;
using Octets = std::vector<std::uint8_t>;

TEST(HdlcFramer, PutsFlagsStuffingAndTheFcsOnTheLine) {
  const struct {
    Octets frame;
    Octets line;
  } cases[] = {
      // SABM to address 1; its FCS has five ones in a row.
      {{0x01, 0x3F}, {0x7E, 0x01, 0x5F, 0xD6, 0x77, 0xFB, 0xFD}},
      {{0x03, 0x73}, {0x7E, 0x03, 0x73, 0x33, 0x64, 0x7E}},
      // Data that looks like flags and idle.
      {{0x7E, 0xFF, 0x7E}, {0x7E, 0xBE, 0xBE, 0xFB, 0xB2, 0x99, 0xF1, 0xFB}},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(HdlcEncode(c.frame)), Hex(c.line)) << "frame " << Hex(c.frame);
}

TEST(HdlcDeframer, FindsFramesBetweenIdleAndFlagFillAndChecksTheirFcs) {
  Octets line{0xFF, 0xFF};
  for (const Octets& frame : {Octets{0x01, 0x3F}, Octets{0x7E, 0xFF, 0x7E}, Octets{0x01, 0x00, 0x10, 0x01, 0x0B}}) {
    Octets encoded = HdlcEncode(frame);
    line.insert(line.end(), encoded.begin(), encoded.end());
    line.insert(line.end(), {0x7E, 0x7E});
  }
  Octets bad = HdlcEncode(Octets{0x03, 0x73}, true);
  line.insert(line.end(), bad.begin(), bad.end());

  HdlcDeframer deframer;
  std::vector<HdlcFrame> frames;
  // Octet by octet, as the line hands them over.
  for (std::uint8_t octet : line) deframer.Push(Octets{octet}, frames);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], (HdlcFrame{{0x01, 0x3F}, true}));
  EXPECT_EQ(frames[1], (HdlcFrame{{0x7E, 0xFF, 0x7E}, true}));
  EXPECT_EQ(frames[2], (HdlcFrame{{0x01, 0x00, 0x10, 0x01, 0x0B}, true}));
  EXPECT_EQ(frames[3], (HdlcFrame{{0x03, 0x73}, false})) << "an inverted FCS is found wrong";
}

TEST(HdlcDeframer, FindsFramesBetweenFlagFillAtEveryBitOffset) {
  // A run of one octet inside a frame is data all the same.
  const Octets first{0x01, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x7E}, second{0x03, 0x73};
  for (int offset = 0; offset < 8; ++offset) {
    // The line's bits, least significant first: the offset in idle ones, then
    // flag fill and the frames, so that the fill repeats an octet that is no flag.
    std::vector<int> bits(static_cast<std::size_t>(offset), 1);
    auto add = [&bits](const Octets& octets) {
      for (std::uint8_t octet : octets)
        for (int i = 0; i < 8; ++i) bits.push_back((octet >> i) & 1);
    };
    add(Octets(12, 0x7E));
    add(HdlcEncode(first));
    add(Octets(12, 0x7E));
    add(HdlcEncode(second));
    add(Octets(12, 0x7E));
    Octets line((bits.size() + 7) / 8, 0xFF);
    for (std::size_t i = 0; i < bits.size(); ++i)
      if (!bits[i]) line[i / 8] &= static_cast<std::uint8_t>(~(1u << (i % 8)));

    HdlcDeframer deframer;
    std::vector<HdlcFrame> frames;
    for (std::uint8_t octet : line) deframer.Push(Octets{octet}, frames);
    ASSERT_EQ(frames.size(), 2u) << "offset " << offset;
    EXPECT_EQ(frames[0], (HdlcFrame{first, true})) << "offset " << offset;
    EXPECT_EQ(frames[1], (HdlcFrame{second, true})) << "offset " << offset;
  }
}

TEST(HdlcDeframer, ForgetsAbortedFramesAndNoise) {
  Octets encoded = HdlcEncode(Octets{0x01, 0x3F, 0x55, 0x66});
  // Seven ones in the middle of the frame abort it.
  Octets aborted(encoded.begin(), encoded.begin() + 3);
  aborted.push_back(0xFF);
  HdlcDeframer deframer;
  std::vector<HdlcFrame> frames;
  deframer.Push(aborted, frames);
  // Two octets between flags are noise, not a frame.
  deframer.Push(Octets{0x7E, 0x01, 0x02, 0x7E}, frames);
  EXPECT_TRUE(frames.empty()) << frames.size() << " frames found";
  deframer.Push(encoded, frames);
  ASSERT_EQ(frames.size(), 1u) << "the next whole frame is found again";
  EXPECT_TRUE(frames[0].fcsGood);
}

TEST(HdlcDeframer, MarksAFrameThatIsNoWholeNumberOfOctets) {
  // Flag, 35 data bits (never five ones in a row), flag.
  Octets line{0x7E, 0x12, 0x34, 0x56, 0x78, 0xF2, 0xFB};
  HdlcDeframer deframer;
  std::vector<HdlcFrame> frames;
  deframer.Push(line, frames);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(frames[0].fcsGood);
}

}  // namespace
}  // namespace sim::network
