/*
 * Pins down which octets of a captured frame reach layer 2 and which reach layer 3, by comparing
 * whole printed lines, spaces included. Lapd() builds a frame from hex and Decoded() runs it
 * through a new CapturingDecoder, so no decoder state passes from one test to the next. That is
 * why an expectation that compares full output starts with the column header or the separator.
 */
#include "frame_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"

namespace dchmon {
namespace {

using testing::CapturingDecoder;
using testing::Octets;
using Lines = std::vector<std::string>;

constexpr char Layer2Header[] = "Line Dir  SAPI  C/R  TEI  P/F Frame     mod  N(R)  N(S)";
constexpr char Separator[] = "------------------------------------------------------------";

CapturedFrame Lapd(const char* hex, std::uint8_t direction) {
  return CapturedFrame{0, LINKTYPE_LINUX_LAPD, direction, Octets(hex)};
}

Lines Decoded(const CapturedFrame& frame, const DecodeSettings& settings) {
  CapturingDecoder decoder;
  DecodeCapturedFrame(decoder.context, frame, settings);
  return decoder.Take();
}

TEST(TracedFrameSplit, IgnoresFramesOfTwoOctets) {
  EXPECT_TRUE(Decoded(Lapd("02 01", 1), DecodeSettings{}).empty());
}

TEST(TracedFrameSplit, GivesFramesOfThreeOrFourOctetsToLayer2Only) {
  // 7F is SABME with the poll bit set. The C/R bit in 02 means a command here because the network
  // sends the frame; the next case sets the same bit from the user side and gets a response.
  EXPECT_EQ(Decoded(Lapd("02 01 7F", 1), DecodeSettings{}),
            (Lines{Layer2Header, "*  0 U<-N    0   C     0  P=1 U:SABME   128           "}));
  EXPECT_EQ(Decoded(Lapd("02 01 01 03", 0), DecodeSettings{}),
            (Lines{Layer2Header, "*  0 U->N    0   R     0  F=1 S:RR      128    1      "}));
}

TEST(TracedFrameSplit, GivesTeiManagementToLayer2Whole) {
  const Lines lines = Decoded(Lapd("FC FF 03 0F 12 34 01 FF", 0), DecodeSettings{});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5], "Action indicator       : 127, any value accept             ");
}

TEST(TracedFrameSplit, HandsLayer3TheOctetsAfterAUiOrAnIFrameHeader) {
  // 0A is N(S) 5 and 06 is N(R) 3, so the I-frame header takes four octets and layer 3 starts at
  // 08. The UI frame below has a header of three.
  EXPECT_EQ(Decoded(Lapd("00 01 0A 06 08 01 81 05", 0), DecodeSettings{true, DETAIL_SUMMARY}),
            (Lines{Layer2Header, "*  0 U->N    0   C     0  P=0 I:INFO    128    3     5",
                   "L1   Q.931        SETUP                U=>N Crn =  1    Dest"}));
  EXPECT_EQ(Decoded(Lapd("02 FF 03 08 01 81 05", 1), DecodeSettings{true, DETAIL_SUMMARY}),
            (Lines{Layer2Header, "*  0 U<-N    0   C   127  P=0 U:UI      128           ",
                   "L1   Q.931        SETUP                U<=N Crn =  1    Dest"}));
}

TEST(TracedFrameSplit, FollowsTheLayerSwitches) {
  EXPECT_EQ(Decoded(Lapd("00 01 0A 06 08 01 81 05", 0), DecodeSettings{false, DETAIL_COMPLETE}),
            (Lines{Separator, "L1   Q.931        SETUP                U=>N Crn =  1    Dest"}));
  EXPECT_EQ(Decoded(Lapd("00 01 0A 06 08 01 81 05", 0), DecodeSettings{true, std::nullopt}),
            (Lines{Layer2Header, "*  0 U->N    0   C     0  P=0 I:INFO    128    3     5"}));
}

TEST(TracedFrameSplit, NumbersTheLinesByInterface) {
  CapturedFrame frame = Lapd("00 01 0A 06 08 01 81 05", 0);
  // Layer 2 prints the interface as it is, layer 3 prints it plus one: 2 gives "*  2" and "L3".
  frame.interfaceId = 2;
  EXPECT_EQ(Decoded(frame, DecodeSettings{true, DETAIL_SUMMARY}),
            (Lines{Layer2Header, "*  2 U->N    0   C     0  P=0 I:INFO    128    3     5",
                   "L3   Q.931        SETUP                U=>N Crn =  1    Dest"}));
}

TEST(OtherLinkTypes, GoToLayer2WholeInTheChosenMode) {
  const CapturedFrame ppp{0, LINKTYPE_PPP, FRAME_TO_NETWORK, Octets("FF 03 C0 21 01 05 00 08 01 04 05 DC")};
  EXPECT_EQ(Decoded(ppp, DecodeSettings{}),
            (Lines{"CNL PROT  ___TX___ ___RX___ CPID", "  0 LCP   CONF_REQ            5 MRU "}));
  // 2A is 001 0 101 0 in bits: N(R) 1, poll 0, N(S) 5, counted modulo 8.
  const CapturedFrame x75{0, 147, FRAME_DIRECTION_UNKNOWN, Octets("01 2A 41 42")};
  EXPECT_EQ(Decoded(x75, DecodeSettings{}),
            (Lines{Layer2Header, "   0 xxxx (Adresse:B SLP)  0  I:INFO      8    1     5"}));
}

}  // namespace
}  // namespace dchmon
