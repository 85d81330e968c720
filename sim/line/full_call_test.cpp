// Calls placed by terminals made of chips on S0 lines: layer 1, TEI, link,
// SETUP routed by number to another line and to the calling line itself,
// B-channel frames through the HSCX both ways, clearing; the capture of it
// all read back by tshark.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "network/exchange.h"
#include "network/frame_trace.h"
#include "network/network_capture.h"
#include "test_chip_driver.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"

namespace sim::line {
namespace {

using namespace sim::line::testing;
using Types = std::vector<std::string>;

// The false flag marks the message as coming from the side that started the call. Sending complete
// says the number is whole, so the network can route it without waiting for more digits.
Q931Message CallSetup(std::uint16_t cr, const std::string& called) {
  Q931Message setup = MakeMessage(MT_SETUP, cr, false);
  setup.AddSingle(IE_SENDING_COMPLETE);
  setup.Add(IE_BEARER_CAPABILITY, {0x88, 0x90});  // unrestricted digital, circuit 64 kbit/s
  setup.Add(IE_CHANNEL_IDENTIFICATION, EncodeChannelIdentification({false, false, 3}));
  setup.Add(IE_CALLED_PARTY_NUMBER, EncodePartyNumber({0x01, std::nullopt, called}));
  return setup;
}

// `flag` is false from the side that placed the call and true from the side that was called, as
// the call reference needs it.
Q931Message Disconnect(std::uint16_t cr, bool flag) {
  Q931Message message = MakeMessage(MT_DISCONNECT, cr, flag);
  message.Add(IE_CAUSE, EncodeCause({LOCATION_USER, CAUSE_NORMAL_CLEARING, {}}));
  return message;
}

// Returns 0 for a missing message, a missing element and one that cannot be decoded, so a single
// check against 0 in a test covers the three.
int ChannelOf(const Q931Message* message) {
  if (message == nullptr) return 0;
  const InformationElement* element = message->Find(IE_CHANNEL_IDENTIFICATION);
  if (element == nullptr) return 0;
  auto channel = DecodeChannelIdentification(element->contents);
  return channel ? channel->selection : 0;
}

network::LineConfig Config(const std::string& name, std::vector<std::string> numbers) {
  network::LineConfig config;
  config.name = name;
  config.numbers = std::move(numbers);
  return config;
}

// Two multipoint lines of one exchange: A (111, 112) and B (222), each with a
// chip terminal; every D-channel frame is captured.
class ChipCall : public ::testing::Test {
 protected:
  ChipCall() {
    exchange.AddObserver(&capture);
    exchange.AddObserver(&trace);
  }
  ~ChipCall() override {
    // Terminals go before the lines they were built on, and the lines before the exchange whose
    // ports they use.
    a.reset();
    b.reset();
    b2.reset();
    lineA.reset();
    lineB.reset();
    std::remove(path.c_str());
  }

  // The clock is manual: timers and frames that wait on it move on during this call, so a test
  // must run it between sending something and looking for the answer.
  void Run(int ms) { clock.AdvanceBy(ms * kMillisecond); }
  // Layer 1 up, a TEI, the link established: what a driver does before its first SETUP.
  void Ready(ChipDriver& terminal) {
    // The order matters: the TEI request needs an active layer 1 to travel on, and the link is
    // established under the TEI that was assigned.
    terminal.Activate();
    Run(10);
    ASSERT_TRUE(terminal.Layer1Active()) << "layer 1 not active";
    terminal.RequestTei();
    Run(100);
    ASSERT_TRUE(terminal.tei) << "no TEI assigned";
    terminal.Establish();
    Run(100);
    ASSERT_TRUE(terminal.established) << "link not established";
  }
  // `from` sends a B-channel frame; `to` receives it on its channel.
  void ExpectCarried(ChipDriver& from, int fromChannel, ChipDriver& to, int toChannel, const std::string& text) {
    // Earlier frames are dropped so that the comparison demands exactly one frame, this one.
    to.bFrames[toChannel].clear();
    from.SendB(fromChannel, text);
    Run(20);
    EXPECT_EQ(to.bFrames[toChannel], Types{text}) << "B" << fromChannel << " to B" << toChannel;
  }

  // Members are built in this order and depend on it: the path needs the directory, the capture
  // the path, the exchange the clock, the lines their ports and the terminals their lines.
  const testsupport::TempDir dir;
  const std::string path = dir.File("call.pcapng");
  network::NetworkCapture capture{path};
  network::FrameTrace trace;
  ManualScheduler clock;
  network::Exchange exchange{clock};
  network::LinePort& portA = exchange.AddLine(Config("A", {"111", "112"}));
  network::LinePort& portB = exchange.AddLine(Config("B", {"222"}));
  std::unique_ptr<S0Line> lineA = std::make_unique<S0Line>(clock, portA);
  std::unique_ptr<S0Line> lineB = std::make_unique<S0Line>(clock, portB);
  std::unique_ptr<ChipDriver> a = std::make_unique<ChipDriver>(clock, *lineA, 0x1111);
  std::unique_ptr<ChipDriver> b = std::make_unique<ChipDriver>(clock, *lineB, 0x2222);
  // Stays empty except in the test that puts a second terminal on line B.
  std::unique_ptr<ChipDriver> b2;
};

TEST_F(ChipCall, CallsAnotherLineCarriesDataBothWaysAndClears) {
  Ready(*a);
  Ready(*b);
  a->SendQ931(CallSetup(1, "222"));
  Run(100);
  int channelA = ChannelOf(a->Last(MT_CALL_PROCEEDING));
  ASSERT_NE(channelA, 0) << "CALL PROCEEDING without a channel";
  const Q931Message* offered = b->Last(MT_SETUP);
  ASSERT_NE(offered, nullptr) << "no SETUP reached line B";
  int channelB = ChannelOf(offered);
  ASSERT_NE(channelB, 0);
  // The two lines number the call separately. B must answer with the reference it was offered,
  // flag true, while A goes on using its own reference 1 with flag false.
  std::uint16_t cr = offered->crValue;
  b->SendQ931(MakeMessage(MT_ALERTING, cr, true));
  b->SendQ931(MakeMessage(MT_CONNECT, cr, true));
  Run(200);
  // TakeTypes hands over what has arrived since it was last asked, so the later checks see just
  // the clearing messages.
  EXPECT_EQ(a->TakeTypes(), (Types{"CALL PROCEEDING", "ALERTING", "CONNECT"}));
  EXPECT_EQ(b->TakeTypes(), (Types{"SETUP", "CONNECT ACKNOWLEDGE"}));

  a->OpenB(channelA);
  b->OpenB(channelB);
  Run(5);
  ExpectCarried(*a, channelA, *b, channelB, "hello from A");
  ExpectCarried(*b, channelB, *a, channelA, "and back from B");
  EXPECT_EQ(a->badBFrames + b->badBFrames, 0) << "B-channel frames with a bad FCS";

  // Each side clears with the network on its own: A's DISCONNECT is answered by RELEASE and
  // reaches B as DISCONNECT. A then ends with RELEASE COMPLETE, while B sends RELEASE and receives
  // RELEASE COMPLETE.
  a->SendQ931(Disconnect(1, false));
  Run(100);
  EXPECT_EQ(a->TakeTypes(), Types{"RELEASE"});
  EXPECT_EQ(b->TakeTypes(), Types{"DISCONNECT"});
  a->SendQ931(MakeMessage(MT_RELEASE_COMPLETE, 1, false));
  b->SendQ931(MakeMessage(MT_RELEASE, cr, true));
  Run(100);
  EXPECT_EQ(b->TakeTypes(), Types{"RELEASE COMPLETE"});
  // Both ports must have forgotten the call, not just stopped sending messages about it.
  EXPECT_TRUE(portA.Calls().Calls().empty());
  EXPECT_TRUE(portB.Calls().Calls().empty());

  a->CloseB(channelA);
  // B still holds "hello from A" from the exchange above, which would look like a frame carried
  // after the clearing.
  b->bFrames[channelB].clear();
  a->SendB(channelA, "after the call");
  Run(20);
  EXPECT_TRUE(b->bFrames[channelB].empty()) << "a cleared call still carries";
  EXPECT_EQ(lineA->FramesLost() + lineB->FramesLost(), 0u);
}

TEST_F(ChipCall, CallsItsOwnLineFromOneBChannelToTheOther) {
  Ready(*a);
  // 112 is the second number of line A, so the one terminal there is caller and called party at
  // once, with two call references and two B channels.
  a->SendQ931(CallSetup(1, "112"));
  Run(100);
  int outgoing = ChannelOf(a->Last(MT_CALL_PROCEEDING));
  const Q931Message* offered = a->Last(MT_SETUP);
  ASSERT_NE(offered, nullptr) << "the calling line was not offered its own call";
  int incoming = ChannelOf(offered);
  ASSERT_NE(outgoing, 0);
  ASSERT_NE(incoming, 0);
  EXPECT_NE(outgoing, incoming);
  a->SendQ931(MakeMessage(MT_CONNECT, offered->crValue, true));
  Run(200);
  ASSERT_NE(a->Last(MT_CONNECT), nullptr);
  // Both channels are opened because the network decides which is outgoing and which is incoming.
  a->OpenB(1);
  a->OpenB(2);
  Run(5);
  ExpectCarried(*a, outgoing, *a, incoming, "out on one channel");
  ExpectCarried(*a, incoming, *a, outgoing, "in on the other");
  a->SendQ931(Disconnect(1, false));
  Run(100);
  // RELEASE answers the terminal as caller; DISCONNECT reaches it as the called side of the same
  // call.
  EXPECT_NE(a->Last(MT_RELEASE), nullptr);
  EXPECT_NE(a->Last(MT_DISCONNECT), nullptr) << "the called side of the same line hears the clearing";
}

TEST_F(ChipCall, SeveralTerminalsOnOneBusEachGetATeiAndHearTheBroadcastSetup) {
  b2 = std::make_unique<ChipDriver>(clock, *lineB, 0x2223);
  Ready(*a);
  Ready(*b);
  Ready(*b2);
  // Both terminals share the bus, so equal TEIs would make their links indistinguishable.
  EXPECT_NE(*b->tei, *b2->tei);
  a->SendQ931(CallSetup(1, "222"));
  Run(100);
  EXPECT_NE(b->Last(MT_SETUP), nullptr);
  EXPECT_NE(b2->Last(MT_SETUP), nullptr);
  // The second terminal takes the call; the first hears it is gone.
  std::uint16_t cr = b2->Last(MT_SETUP)->crValue;
  b2->SendQ931(MakeMessage(MT_CONNECT, cr, true));
  Run(200);
  EXPECT_NE(b2->Last(MT_CONNECT_ACKNOWLEDGE), nullptr);
  EXPECT_NE(a->Last(MT_CONNECT), nullptr);
}

TEST_F(ChipCall, IncomingCallActivatesAnIdleLine) {
  Ready(*a);
  // B's driver only set its chip up; the network brings layer 1 up for the SETUP.
  a->SendQ931(CallSetup(1, "222"));
  Run(100);
  EXPECT_TRUE(b->Layer1Active());
  // The full list fixes the order as well: resynchronising, then the activation request, then
  // active, with no step repeated. The SETUP has to wait for the last of these.
  EXPECT_EQ(b->codes, (std::vector<UCHAR>{IsacS::CI_PU, IsacS::CI_RSY, IsacS::CI_AR, IsacS::CI_AI8}));
  EXPECT_NE(b->Last(MT_SETUP), nullptr) << "the broadcast SETUP did not follow the activation";
}

TEST_F(ChipCall, TsharkDecodesTheCaptureWithoutAMalformedFrame) {
  if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  Ready(*a);
  Ready(*b);
  a->SendQ931(CallSetup(1, "222"));
  Run(100);
  std::uint16_t cr = b->Last(MT_SETUP)->crValue;
  b->SendQ931(MakeMessage(MT_CONNECT, cr, true));
  Run(100);
  a->SendQ931(Disconnect(1, false));
  Run(100);
  a->SendQ931(MakeMessage(MT_RELEASE_COMPLETE, 1, false));
  b->SendQ931(MakeMessage(MT_RELEASE, cr, true));
  Run(100);

  // The filter prints malformed frames alone, so empty output is the pass.
  EXPECT_EQ(testsupport::Tshark(path, {"-Y", "_ws.malformed"}), "") << "malformed frames";
  const std::string summary = testsupport::Tshark(path, {"-Y", "lapd"});
  // tshark prints one summary line per frame, so counting line ends counts frames. The trace
  // observed the same exchange and gives the number to expect; ssize keeps both sides of the
  // comparison signed.
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), std::ssize(trace.Lines()))
      << "tshark read a different number of frames";
  std::string types = testsupport::Tshark(path, {"-Y", "q931", "-T", "fields", "-e", "q931.message_type"});
  // SETUP, CALL PROCEEDING, SETUP to B, CONNECT from B, CONNECT ACKNOWLEDGE,
  // CONNECT to A, DISCONNECT both ways, RELEASE to A, RELEASE COMPLETE from
  // A, RELEASE from B, RELEASE COMPLETE to B.
  EXPECT_EQ(types, "0x05\n0x02\n0x05\n0x07\n0x0f\n0x07\n0x45\n0x45\n0x4d\n0x5a\n0x4d\n0x5a\n")
      << "Q.931 message types in capture order";
}

}  // namespace
}  // namespace sim::line
