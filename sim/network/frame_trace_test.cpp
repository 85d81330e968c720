/*
 * Checks the wording of frames in two ways: octets written by hand are described directly, and an
 * exchange with a trace attached is watched through TEI assignment and the start of a call. The
 * second also pins the time stamps, the line names and the order of the frames.
 */
#include "frame_trace.h"

#include <gtest/gtest.h>

#include <vector>

#include "exchange_fixture.h"
#include "testsupport/hex.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;

TEST(FrameTrace, DescribesFramesByDirection) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool fromNetwork;
    const char* text;
  };
  // The same RR octets appear once per direction: 02 has the C/R bit set, so they are a command
  // with P from the network and a response with F from a terminal. In 01 03 the last octet holds
  // N(R)=1 above the P/F bit.
  const std::vector<Case> cases{
      {{0x00, 0x81, 0x7F}, false, "SAPI 0 TEI 64 cmd SABME P"},
      {{0x00, 0x81, 0x73}, true, "SAPI 0 TEI 64 resp UA F"},
      {{0x02, 0x81, 0x01, 0x03}, true, "SAPI 0 TEI 64 cmd RR N(R)=1 P"},
      {{0x02, 0x81, 0x01, 0x03}, false, "SAPI 0 TEI 64 resp RR N(R)=1 F"},
      {{0xFE, 0xFF, 0x03, 0x0F, 0x12, 0x34, 0x02, 0x81}, true,
       "SAPI 63 TEI 127 cmd UI | identity assigned Ri=1234 Ai=64"},
      {{0x02, 0x81, 0x00, 0x02, 0x08, 0x01, 0x81, 0x5A, 0x08, 0x02, 0x82, 0xD1}, true,
       "SAPI 0 TEI 64 cmd I N(S)=0 N(R)=1 | RELEASE COMPLETE cr=1/1 cause=81"},
      {{0x02, 0xFF, 0x03, 0x08, 0x01, 0x02, 0x05, 0x18, 0x01, 0x8A, 0x70, 0x03, 0x81, '2', '2'}, true,
       "SAPI 0 TEI 127 cmd UI | SETUP cr=2/0 channel=B2 called=22"},
      {{0x00, 0x81, 0x0D, 0x00}, false, "undecodable (undefined control) 00 81 0D 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeFrame(c.bytes, c.fromNetwork), c.text) << testsupport::Hex(c.bytes);
}

class TracedExchange : public ExchangeFixture {
 protected:
  void SetUp() override {
    // The trace must be attached before the fixture's SetUp, which already brings the first TEI
    // frames onto the line.
    exchange.AddObserver(&trace);
    ExchangeFixture::SetUp();
  }
  FrameTrace trace;
};

TEST_F(TracedExchange, TracesEveryFrameOfTheLinesWithTheirTime) {
  ASSERT_FALSE(trace.Lines().empty());
  EXPECT_EQ(trace.Lines()[0], "0.000000 A TE->NT SAPI 63 TEI 127 cmd UI | identity request Ri=1000 Ai=127");
  EXPECT_EQ(trace.Lines()[1], "0.000000 A NT->TE SAPI 63 TEI 127 cmd UI | identity assigned Ri=1000 Ai=64");
  // Drops the frames of the setup, so that index 0 is the first frame of the call.
  trace.Clear();
  // Four settling steps of the fixture have passed: 4 ms.
  Dial(a, "222");
  // Stops the test before the fixed indexes below could reach past the end.
  ASSERT_GE(trace.Lines().size(), 4u);
  // The caller asks for any channel (B3), and CALL PROCEEDING answers with the one it got, B1.
  EXPECT_EQ(trace.Lines()[0], "0.004000 A TE->NT SAPI 0 TEI 64 cmd I N(S)=0 N(R)=0 | SETUP cr=1/0 channel=B3 called=222");
  EXPECT_EQ(trace.Lines()[1], "0.004000 A NT->TE SAPI 0 TEI 64 resp RR N(R)=1");
  EXPECT_EQ(trace.Lines()[2], "0.004000 A NT->TE SAPI 0 TEI 64 cmd I N(S)=0 N(R)=1 | CALL PROCEEDING cr=1/1 channel=B1");
  // On line B the network offers the call to every terminal, hence TEI 127 and UI, under a
  // reference of its own: the flag is 0 again.
  EXPECT_EQ(trace.Lines()[3], "0.004000 B NT->TE SAPI 0 TEI 127 cmd UI | SETUP cr=1/0 channel=B1 called=222");
}

}  // namespace
}  // namespace sim::network
