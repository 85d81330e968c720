// The network scripted from a test: frames and messages sent to a line on
// its word, and the idle line the network lets go after its time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_fixture.h"
#include "scripted_far_end.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;

class ScriptedLine : public LineFixture {};

TEST_F(ScriptedLine, FramesAndMessagesReachTheTerminalAndTheObservers) {
  Ready(t);
  // Drops the frames of the setup, so the list compared at the end starts with the raw check
  // request.
  trace.Clear();
  // A TEI check request for every TEI, as raw octets, and the check procedure itself.
  line.SendFrame({0xFE, 0xFF, 0x03, 0x0F, 0x00, 0x00, 0x04, 0xFF});
  Settle();
  EXPECT_EQ(t.checkAnswers, 1) << "the raw check request was not heard";
  // Unlike the raw request, this one asks for a single TEI, which shows below as Ai=64 in place of
  // Ai=127.
  line.DataLinks().Tei().Check(*t.tei);
  Settle();
  EXPECT_EQ(t.checkAnswers, 2);
  line.SendQ931(*t.tei, MakeMessage(MT_STATUS_ENQUIRY, 5, true));
  line.SendQ931(TEI_GROUP, MakeMessage(MT_NOTIFY, 6, false), LinePort::Delivery::UnitData);
  line.SendUnitData(SAPI_SIGNALLING, *t.tei, EncodeQ931(MakeMessage(MT_INFORMATION, 7, true)));
  Settle();
  ASSERT_EQ(t.heard.size(), 2u) << "a UI frame to one TEI is not a broadcast and the terminal leaves it";
  EXPECT_EQ(MessageTypeName(t.heard[0].message.type), "STATUS ENQUIRY");
  EXPECT_FALSE(t.heard[0].broadcast);
  EXPECT_EQ(MessageTypeName(t.heard[1].message.type), "NOTIFY");
  EXPECT_TRUE(t.heard[1].broadcast);

  // Keeps what the network sent and cuts each line after the eight characters of the direction
  // mark, so whatever precedes it does not matter. The INFORMATION message is expected here
  // although the terminal leaves it: the trace shows what was sent, not what was taken.
  std::vector<std::string> sent;
  for (const std::string& text : trace.Lines())
    if (text.find(" NT->TE ") != std::string::npos) sent.push_back(text.substr(text.find(" NT->TE ") + 8));
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "SAPI 63 TEI 127 cmd UI | check request Ri=0000 Ai=127",
                      "SAPI 63 TEI 127 cmd UI | check request Ri=0000 Ai=64",
                      "SAPI 0 TEI 64 cmd I N(S)=0 N(R)=0 | STATUS ENQUIRY cr=5/1",
                      "SAPI 0 TEI 127 cmd UI | NOTIFY cr=6/0",
                      "SAPI 0 TEI 64 cmd UI | INFORMATION cr=7/1",
                  }));
}

TEST_F(ScriptedLine, DataForALinkThatIsDownEstablishesItFirst) {
  t.RequestTei();
  Settle();
  line.SendData(SAPI_SIGNALLING, *t.tei, EncodeQ931(MakeMessage(MT_STATUS_ENQUIRY, 5, true)));
  Settle();
  ASSERT_GE(t.frames.size(), 2u);
  EXPECT_EQ(t.frames[0].type, FrameType::SABME);
  EXPECT_EQ(t.frames[1].type, FrameType::I);
  ASSERT_EQ(t.heard.size(), 1u);
}

class IdleLine : public ::testing::Test {
 protected:
  // Adds a line with its own bus and terminal, and may be called again in one test; `bus` and
  // `terminal` then point to the newest. Activation comes last, with the bus in place, and starts
  // the idle time.
  LinePort& Line(SimTime idle) {
    LineConfig config = LineA();
    config.idleDeactivation = idle;
    LinePort& line = exchange.AddLine(config);
    buses.push_back(std::make_unique<TestBus>(scheduler, line));
    bus = buses.back().get();
    terminal = &bus->AddTerminal();
    line.Layer1Activated();
    return line;
  }

  ManualScheduler scheduler;
  Exchange exchange{scheduler};
  std::vector<std::unique_ptr<TestBus>> buses;
  TestBus* bus = nullptr;
  TestTerminal* terminal = nullptr;
};

// The TEI request at 3 s moves the limit from 5 s to about 8 s. At 7.9 s the line must still be
// up, at 8.1 s it must have been let go, and a further minute must bring no second request.
TEST_F(IdleLine, IsLetGoOnceQuietForItsTime) {
  LinePort& line = Line(5 * kSecond);
  scheduler.AdvanceBy(3 * kSecond);
  terminal->RequestTei();  // traffic starts the time afresh
  scheduler.AdvanceBy(4900 * kMillisecond);
  EXPECT_EQ(bus->deactivationRequests, 0);
  scheduler.AdvanceBy(200 * kMillisecond);
  EXPECT_EQ(bus->deactivationRequests, 1);
  EXPECT_FALSE(line.Layer1Active());
  scheduler.AdvanceBy(60 * kSecond);
  EXPECT_EQ(bus->deactivationRequests, 1) << "an inactive line is let go again";
}

// The call stays up for twelve idle times with hardly any D-channel traffic, so only the call
// itself can be keeping the line.
TEST_F(IdleLine, IsKeptWhileACallIsUpAndByDefault) {
  exchange.AddFarEnd("901", {FarEndScript::Kind::AnswerAndHold, 0});
  LinePort& line = Line(5 * kSecond);
  terminal->RequestTei();
  scheduler.AdvanceBy(kMillisecond);
  terminal->Establish();
  scheduler.AdvanceBy(kMillisecond);
  terminal->SendQ931(UserSetup(1, "901"));
  scheduler.AdvanceBy(60 * kSecond);
  EXPECT_EQ(bus->deactivationRequests, 0) << "a line with a call was let go";
  EXPECT_TRUE(line.Layer1Active());

  // From here `bus` and `terminal` belong to the second line, which is why the first is checked
  // before. An idle time of 0 sets no timer.
  LinePort& kept = Line(0);
  scheduler.AdvanceBy(3600 * kSecond);
  EXPECT_TRUE(kept.Layer1Active()) << "the default line was let go";
}

}  // namespace
}  // namespace sim::network
