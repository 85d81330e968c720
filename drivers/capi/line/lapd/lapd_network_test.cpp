// The LAPD links against the simulated exchange's own LAPD side, over the
// driver's layer 1 on a simulated board: TEI management, establishment,
// I frames both ways, the recoveries the network's faults provoke, release
// and layer-1 loss. Every run's capture is read back by tshark field by
// field.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "lapd_line_fixture.h"
#include "network/tei_management.h"
#include "testsupport/row_name.h"
#include "testsupport/tshark.h"

namespace lapdtest {
namespace {

using sim::network::DFrameFault;
using sim::network::DFrameFaultAction;
using sim::network::FaultDirection;
using sim::network::FaultSelection;
using Frames = std::vector<std::string>;

// In a raw frame the TEI sits in the second address octet above the bit that ends the address, so
// the frames built by hand below write TEI << 1 | 1, which is 129 or 0x81.
constexpr USHORT TEI = 64;  // the first the network gives

// An X.25 receive-ready packet on logical channel `channel`, as the packet
// link carries them.
std::vector<UCHAR> X25Packet(UCHAR channel) { return {0x10, channel, 0x21}; }

std::vector<std::string> Of(const std::vector<std::string>& frames, const std::string& part) {
  std::vector<std::string> out;
  std::copy_if(frames.begin(), frames.end(), std::back_inserter(out),
               [&](const std::string& frame) { return frame.find(part) != std::string::npos; });
  return out;
}

// Each run starts with the link up on TEI 64, as layer 3 asked for it.
const Frames kEstablishment{
    "T>N 63/127 C/R=0 TEI type 1 Ai=127",
    "N>T 63/127 C/R=1 TEI type 2 Ai=64",
    "T>N 0/64 C/R=0 SABME P/F=1 len=3",
    "N>T 0/64 C/R=0 UA P/F=1 len=3",
};

// A run shorter than the frames to skip gives an empty list, so the comparison in the test fails
// readably instead of forming an iterator past the end. Most callers skip 4, the establishment
// frames, or 5 when an injected frame follows them.
Frames After(const Frames& frames, std::size_t skipped) {
  return skipped >= frames.size() ? Frames{} : Frames(frames.begin() + static_cast<long>(skipped), frames.end());
}

class LapdNetwork : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so no test goes on to compare an
  // empty reading of the capture.
  void SetUp() override {
    if (!testsupport::TsharkAvailable()) GTEST_SKIP() << "tshark is not on PATH";
  }
  // The line's frames once the driver side is down, all sound to tshark
  // unless the test sent something that is not.
  enum class Expect { Sound, Malformed };
  // Shuts the driver side down before the capture is read, so a test must look at link states and
  // copy any value it needs from a LapdLink before calling this. Reads through l1().captureFile()
  // and TeiReferences() come after it.
  Frames Captured(LapdLine& line, Expect expect = Expect::Sound) {
    EXPECT_EQ(line.Shutdown(), 0u) << "stack-pool blocks left at unload";
    const std::vector<std::string> problems = line.CaptureProblems();
    if (expect == Expect::Sound) {
      // The message is streamed only when the expectation fails, so front() is never evaluated on
      // an empty list.
      EXPECT_TRUE(problems.empty()) << problems.front();
    }
    return line.Frames();
  }
  static sim::network::LapdLink& NetworkLink(LapdLine& line, UCHAR sapi, UCHAR tei) {
    sim::network::LapdLink* link = line.network().DataLinks().Link(sapi, tei);
    if (link == nullptr) throw std::logic_error("the network has no link for that TEI");
    return *link;
  }
};

TEST_F(LapdNetwork, AssignedTeiEchoesTheReferenceAndCarriesTheSignallingLink) {
  LapdLine line;
  line.Establish();
  const LapdLink& link = LapdLine::Link(line.Signalling());
  EXPECT_EQ(link.sapi, 0);
  EXPECT_EQ(link.tei, TEI);
  // Heard compares link, code and info but not atMs, so the last 0 in each expected entry is a
  // filler. The order counts: 5007 has to reach layer 3 before 5002.
  EXPECT_EQ(line.Indications(), (std::vector<Heard>{{line.Signalling(), 5007, 0, 0}, {line.Signalling(), 5002, 0, 0}}));
  EXPECT_EQ(Captured(line), kEstablishment);
  // One row comes back for each TEI-management frame, here the request and its assignment. The
  // values vary from run to run, so the test compares them with each other instead of with a
  // constant.
  const std::vector<std::string> references = line.TeiReferences();
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[0], references[1]) << "the assignment answers another request";
}

// With the network mute, requests go out at 0, 2 and 4 seconds, and the link gives up when the
// third has waited its own two seconds, at 6.
TEST_F(LapdNetwork, UnansweredIdentityRequestsGoTwoSecondsApartAndGiveUpAtSix) {
  LapdLine line;
  line.network().MuteLapd(true);
  line.Request(line.Signalling(), DL_ESTABLISH_REQUEST);
  // Request settles before it returns, so this moment lies slightly after the first frame left.
  // The 200 ms tolerance below covers that.
  const ULONG asked = line.NowMs();
  line.Run(5900);
  EXPECT_TRUE(line.Indications(5003).empty()) << "gave up early";
  line.Run(300);
  const std::vector<Heard> released = line.Indications(5003);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].info, 0x3302);
  EXPECT_NEAR(static_cast<double>(released[0].atMs - asked), 6000.0, 200.0);
  // State 0 is the link without a TEI. A link that keeps its TEI after a release stands at 3
  // instead, as later tests show.
  EXPECT_EQ(LapdLine::Link(line.Signalling()).linkState, 0);
  EXPECT_EQ(LapdLine::Link(line.Signalling()).teiState, 0);
  const Frames frames = Captured(line);
  EXPECT_EQ(frames, Frames(3, "T>N 63/127 C/R=0 TEI type 1 Ai=127"));
  const auto times = line.l1().captureFile().Fields({"frame.time_relative"});
  ASSERT_EQ(times.size(), 3u);
  // The times count from the first captured frame, which is the first request itself, so request i
  // is due at 2 * i seconds: 0, 2 and 4.
  for (std::size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(std::stod(times[i][0]), 2.0 * static_cast<double>(i), 0.15) << "request " << i;
}

// Check and removal start from the exchange, so types 4 and 6 come from the network. The link
// answers the check with type 5 and the removal with a new type 1 request, without layer 3 asking
// for it.
TEST_F(LapdNetwork, NetworkChecksTheTeiThenRemovesItAndTheLinkAsksAgain) {
  LapdLine line;
  line.Establish();
  line.network().DataLinks().Tei().Check(TEI);
  line.Run(1500);
  line.network().DataLinks().Tei().Remove(TEI);
  line.Run(500);
  EXPECT_EQ(line.Indications(5003), (std::vector<Heard>{{line.Signalling(), 5003, 0x3302, 0}}));
  const LapdLink& link = LapdLine::Link(line.Signalling());
  // The link had been established at 6. Losing its TEI ends that connection, and the new TEI
  // brings it to 3 with no SABME, so the expected frames stop at the assignment.
  EXPECT_EQ(link.linkState, 3) << "the new TEI leaves the link released";
  EXPECT_EQ(link.teiState, 2);
  // Copied now because link refers to driver memory, which Captured takes down before the expected
  // text is built.
  const USHORT second = link.tei;
  EXPECT_EQ(After(Captured(line), 4), (Frames{
                                          "N>T 63/127 C/R=1 TEI type 4 Ai=64",
                                          "T>N 63/127 C/R=0 TEI type 5 Ai=64",
                                          // The network says it twice.
                                          "N>T 63/127 C/R=1 TEI type 6 Ai=64",
                                          "N>T 63/127 C/R=1 TEI type 6 Ai=64",
                                          "T>N 63/127 C/R=0 TEI type 1 Ai=127",
                                          "N>T 63/127 C/R=1 TEI type 2 Ai=" + std::to_string(second),
                                      }));
}

// The unexpected UA could mean that another terminal holds the same TEI. The link therefore
// reports error C, stays up, and sends identity verify; the network's check and the link's answer
// to it settle the matter.
TEST_F(LapdNetwork, UaOutOfTheBlueSendsIdentityVerifyWhichTheNetworkChecks) {
  LapdLine line;
  line.Establish();
  // SendFrame takes the frame from its address on. The first octet 0x00 is SAPI 0 with C/R 0, a
  // response when it comes from the network, and 0x73 is UA (0x63) with the F bit (0x10) set.
  line.network().SendFrame({0x00, TEI << 1 | 1, 0x73});  // UA F=1 while established
  line.Run(2500);
  EXPECT_EQ(line.MdlErrors(), (std::vector<Heard>{{line.Signalling(), MDL_ERROR_C, 0, 0}}));
  const LapdLink& link = LapdLine::Link(line.Signalling());
  EXPECT_EQ(link.linkState, 6);
  EXPECT_EQ(link.teiState, 2) << "the check answered the verification";
  EXPECT_EQ(After(Captured(line), 4), (Frames{
                                          "N>T 0/64 C/R=0 UA P/F=1 len=3",
                                          "T>N 63/127 C/R=0 TEI type 7 Ai=64",
                                          "N>T 63/127 C/R=1 TEI type 4 Ai=64",
                                          "T>N 63/127 C/R=0 TEI type 5 Ai=64",
                                      }));
}

// NetworkSide passes a TEI below the automatic range to the exchange as already known, which is
// why the SABME on 23 is answered although no identity request was ever sent.
TEST_F(LapdNetwork, FixedTeiSetsTheLinkUpWithoutAskingTheNetwork) {
  constexpr USHORT FIXED = 23;
  LapdLine line({.tei = FIXED});
  line.Establish();
  EXPECT_EQ(LapdLine::Link(line.Signalling()).tei, FIXED);
  line.Send(line.Signalling(), {0x41, 0x01, 0x01, 0x05});
  line.Run(500);
  EXPECT_EQ(NetworkLink(line, 0, FIXED).VR(), 1);
  const Frames frames = Captured(line);
  EXPECT_TRUE(Of(frames, "TEI type").empty()) << ::testing::PrintToString(frames);
  EXPECT_EQ(Frames(frames.begin(), frames.begin() + std::min<std::size_t>(3, frames.size())),
            (Frames{"T>N 0/23 C/R=0 SABME P/F=1 len=3", "N>T 0/23 C/R=0 UA P/F=1 len=3",
                    "T>N 0/23 C/R=0 I N(S)=0 N(R)=0 P=0 len=8"}));
}

TEST_F(LapdNetwork, SignallingLinkCarriesIFramesBothWaysOneOutstanding) {
  LapdLine line;
  line.Establish();
  // Payloads of no protocol the network's layer 3 answers.
  line.Send(line.Signalling(), {0x41, 0x01, 0x01, 0x05});
  line.Send(line.Signalling(), {0x41, 0x01, 0x02, 0x05});
  line.network().SendData(0, TEI, {0x41, 0x01, 0x81, 0x07});
  line.Run(1000);
  // The text is message kind 1, broadcast 0, then the payload in hex; address and control octets
  // are already stripped.
  EXPECT_EQ(line.Data(), (std::vector<std::string>{"1 0 41 01 81 07"}));
  EXPECT_EQ(NetworkLink(line, 0, TEI).VR(), 2);
  EXPECT_EQ(LapdLine::Link(line.Signalling()).va, 2);
  const Frames frames = Captured(line);
  EXPECT_EQ(Of(frames, " I "), (Frames{
                                   "T>N 0/64 C/R=0 I N(S)=0 N(R)=0 P=0 len=8",
                                   "T>N 0/64 C/R=0 I N(S)=1 N(R)=0 P=0 len=8",
                                   "N>T 0/64 C/R=1 I N(S)=0 N(R)=2 P=0 len=8",
                               }))
      << ::testing::PrintToString(frames);
  // The second goes out only once the first is acknowledged.
  const auto first = std::find(frames.begin(), frames.end(), "T>N 0/64 C/R=0 I N(S)=0 N(R)=0 P=0 len=8");
  const auto second = std::find(frames.begin(), frames.end(), "T>N 0/64 C/R=0 I N(S)=1 N(R)=0 P=0 len=8");
  ASSERT_LT(first, second);
  EXPECT_NE(std::find(first, second, "N>T 0/64 C/R=0 RR N(R)=1 P/F=0 len=4"), second) << ::testing::PrintToString(frames);
}

TEST_F(LapdNetwork, PacketLinkSendsThreeIFramesBeforeTheFirstAcknowledgement) {
  LapdLine line;
  // The 16 in the high octet is the SAPI that the packet link's frames carry below; the low octet
  // stays 0. The bind also names the connection whose worker receives the data, so it comes before
  // the establish request.
  line.BindPacket(16 << 8);
  line.Request(line.Packet(), DL_ESTABLISH_REQUEST);
  line.Run(500);
  ASSERT_EQ(LapdLine::Link(line.Packet()).linkState, 6);
  EXPECT_EQ(LapdLine::Link(line.Packet()).windowK, 3);
  // The network's answers reach the line late: only the window holds the link back.
  line.network().ArmFault(
      DFrameFault{FaultDirection::ToTerminal, {FaultSelection::Kind::All}, DFrameFaultAction::Delay, 300 * sim::kMillisecond});
  // Queue leaves all four messages in the stack ring, and the Settle after the loop releases them
  // together. Using Send here would let time pass between them and blur what the window of three
  // allows.
  for (UCHAR n = 1; n <= 4; ++n) line.Queue(line.Packet(), X25Packet(n));
  line.Settle();
  line.network().SendData(16, TEI, X25Packet(1));
  line.Run(1000);
  EXPECT_EQ(NetworkLink(line, 16, TEI).VR(), 4);
  EXPECT_EQ(line.Data(), (std::vector<std::string>{"1 0 10 01 21"}));
  const Frames frames = After(Captured(line), 4);
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(Frames(frames.begin(), frames.begin() + 3), (Frames{
                                                            "T>N 16/64 C/R=0 I N(S)=0 N(R)=0 P=0 len=7",
                                                            "T>N 16/64 C/R=0 I N(S)=1 N(R)=0 P=0 len=7",
                                                            "T>N 16/64 C/R=0 I N(S)=2 N(R)=0 P=0 len=7",
                                                        }))
      << ::testing::PrintToString(frames);
  // The fourth message may leave only after this RR opens the window by one, so it is missing from
  // the first three frames although it was queued with them.
  EXPECT_EQ(frames[3], "N>T 16/64 C/R=0 RR N(R)=1 P/F=0 len=4") << ::testing::PrintToString(frames);
  EXPECT_EQ(Of(frames, " I ").size(), 5u) << ::testing::PrintToString(frames);
}

// A frame of the network's while the link is up, judged before the link
// machine sees it: its management error, then re-establishment.
struct BadFrame {
  const char* name;
  // The whole frame as SendFrame puts it on the line, address first and without the check
  // sequence.
  std::vector<UCHAR> frame;
  USHORT mdl;
};

class BadFrames : public LapdNetwork, public ::testing::WithParamInterface<BadFrame> {};

// Exactly one management error is expected, and the link has to return to state 6 by itself within
// the 500 ms.
TEST_P(BadFrames, GiveTheirManagementErrorAndReestablish) {
  LapdLine line;
  line.Establish();
  line.network().SendFrame(GetParam().frame);
  line.Run(500);
  EXPECT_EQ(line.MdlErrors(), (std::vector<Heard>{{line.Signalling(), GetParam().mdl, 0, 0}}));
  EXPECT_EQ(LapdLine::Link(line.Signalling()).linkState, 6) << "not up again";
  EXPECT_EQ(line.Indications(5002).size(), 1u) << "re-establishment is no confirmation to layer 3";
  // Skips the four establishment frames and the injected one. Malformed waives the soundness
  // check, since tshark may object to the frame this test sends on purpose.
  const Frames frames = After(Captured(line, Expect::Malformed), 5);
  EXPECT_EQ(frames, (Frames{"T>N 0/64 C/R=0 SABME P/F=1 len=3", "N>T 0/64 C/R=0 UA P/F=1 len=3"}));
}

std::vector<UCHAR> LongIFrame(std::size_t length) {
  std::vector<UCHAR> frame(length, 0x55);
  frame[0] = 0x02;
  frame[1] = TEI << 1 | 1;
  frame[2] = 0x00;
  frame[3] = 0x00;
  return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Lapd, BadFrames,
    ::testing::Values(BadFrame{"RrOfFiveOctets", {0x02, TEI << 1 | 1, 0x01, 0x00, 0x00}, MDL_ERROR_M},
                      BadFrame{"IFrameOfThreeOctets", {0x02, TEI << 1 | 1, 0x00}, MDL_ERROR_M},
                      BadFrame{"DiscWithInformation", {0x02, TEI << 1 | 1, 0x53, 0x00}, MDL_ERROR_M},
                      BadFrame{"SrejControl", {0x02, TEI << 1 | 1, 0x0D, 0x00}, MDL_ERROR_L},
                      BadFrame{"UndefinedUnnumbered", {0x02, TEI << 1 | 1, 0xE3}, MDL_ERROR_L},
                      BadFrame{"SabmeAsResponse", {0x00, TEI << 1 | 1, 0x7F}, MDL_ERROR_L},
                      BadFrame{"IFrameAsResponse", {0x00, TEI << 1 | 1, 0x00, 0x00, 0x08}, MDL_ERROR_L},
                      BadFrame{"IFrameOf261Octets", LongIFrame(261), MDL_ERROR_O}),
    testsupport::RowName{});

TEST_F(LapdNetwork, QuietNetworkIsAskedAfterT203ThenTheLinkIsSetUpAgain) {
  LapdLine line;
  line.Establish();
  const ULONG up = line.NowMs();
  line.network().MuteLapd(true);
  line.Run(14500);
  const std::vector<Heard> errors = line.MdlErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, MDL_ERROR_I);
  EXPECT_NEAR(static_cast<double>(errors[0].atMs - up), 14000.0, 250.0);
  EXPECT_EQ(LapdLine::Link(line.Signalling()).linkState, 4);
  // The muted network's own enquiries stay in the capture but never reach the line.
  const Frames frames = Of(After(Captured(line), 4), "T>N");
  EXPECT_EQ(frames, (Frames{
                        "T>N 0/64 C/R=0 RR N(R)=0 P/F=1 len=4",
                        "T>N 0/64 C/R=0 RR N(R)=0 P/F=1 len=4",
                        "T>N 0/64 C/R=0 RR N(R)=0 P/F=1 len=4",
                        "T>N 0/64 C/R=0 RR N(R)=0 P/F=1 len=4",
                        "T>N 0/64 C/R=0 SABME P/F=1 len=3",
                    }));
  // Selects the RR frames sent by the terminal, so the muted network's own enquiries do not enter
  // the timing.
  const auto times = line.l1().captureFile().Fields({"frame.time_relative"}, "lapd.control.s_ftype == 0 && frame.packet_flags_direction == 1");
  ASSERT_EQ(times.size(), 4u);
  // Row 3 is the UA that completed establishment, the moment the quiet period is measured from.
  // The capture has at least four rows here, because the four polls were just asserted.
  const double upSeconds = std::stod(line.l1().captureFile().Fields({"frame.time_relative"})[3][0]);
  EXPECT_NEAR(std::stod(times[0][0]) - upSeconds, 10.0, 0.15) << "T203";
}

// The DM gives error E and the first SABME. Three repeats follow one second apart, and the last
// one's second runs out at 4, giving error G and a release with cause 0x3302. State 3 shows that
// the TEI is kept.
TEST_F(LapdNetwork, FourUnansweredSabmesGiveUpWithErrorGAndRelease) {
  LapdLine line;
  line.Establish();
  // Muting silences the exchange's LAPD side but not SendFrame, so the DM still reaches the link
  // while its SABMEs stay unanswered.
  line.network().MuteLapd(true);
  line.network().SendFrame({0x00, TEI << 1 | 1, 0x0F});  // DM F=0: set the link up again
  const ULONG asked = line.NowMs();
  line.Run(4500);
  const std::vector<Heard> errors = line.MdlErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, MDL_ERROR_E);
  EXPECT_EQ(errors[1].code, MDL_ERROR_G);
  EXPECT_NEAR(static_cast<double>(errors[1].atMs - asked), 4000.0, 250.0);
  const std::vector<Heard> released = line.Indications(5003);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].info, 0x3302);
  EXPECT_EQ(LapdLine::Link(line.Signalling()).linkState, 3);
  const Frames frames = After(Captured(line), 5);
  EXPECT_EQ(Of(frames, "SABME"), Frames(4, "T>N 0/64 C/R=0 SABME P/F=1 len=3"));
  // Error G may mean a duplicate TEI: the link asks the network to verify it.
  EXPECT_EQ(Of(frames, "TEI").front(), "T>N 63/127 C/R=0 TEI type 7 Ai=64");
}

// N(S)=1 arrives while 0 is expected, so the link rejects with N(R)=0 and the network sends again
// from 0. N(S)=2 is out of order too but brings no second REJ, since one reject stands until the
// gap is filled.
TEST_F(LapdNetwork, RejectedSequenceIsRecoveredWhenTheNetworkLosesAFrame) {
  LapdLine line;
  line.BindPacket(16 << 8);
  line.Request(line.Packet(), DL_ESTABLISH_REQUEST);
  line.Run(500);
  ASSERT_EQ(LapdLine::Link(line.Packet()).linkState, 6);
  // The network loses the first of three I frames on its way to the terminal.
  line.network().ArmFault(DFrameFault{FaultDirection::ToTerminal, {}, DFrameFaultAction::Drop, 0});
  for (UCHAR n = 1; n <= 3; ++n) line.network().SendData(16, TEI, X25Packet(n));
  line.Run(1500);
  EXPECT_EQ(line.Data(), (std::vector<std::string>{"1 0 10 01 21", "1 0 10 02 21", "1 0 10 03 21"}));
  EXPECT_EQ(line.network().Fired(DFrameFaultAction::Drop), 1);
  const Frames frames = After(Captured(line), 4);
  EXPECT_EQ(Of(frames, "REJ"), (Frames{"T>N 16/64 C/R=1 REJ N(R)=0 P/F=0 len=4"})) << ::testing::PrintToString(frames);
  // The capture holds the lost frame as well as its repeat, hence two.
  EXPECT_EQ(Of(frames, "N>T 16/64 C/R=1 I N(S)=0").size(), 2u) << ::testing::PrintToString(frames);
}

// The mirror case: the exchange sees N(S)=1 first and rejects, and the link must go back to frame
// 0. V(A) at 3 shows that all three frames were acknowledged in the end.
TEST_F(LapdNetwork, NetworkRejectMakesTheLinkSendAgainFromTheLostFrame) {
  LapdLine line;
  line.BindPacket(16 << 8);
  line.Request(line.Packet(), DL_ESTABLISH_REQUEST);
  line.Run(500);
  line.network().ArmFault(DFrameFault{FaultDirection::ToNetwork, {}, DFrameFaultAction::Drop, 0});
  for (UCHAR n = 1; n <= 3; ++n) line.Queue(line.Packet(), X25Packet(n));
  line.Settle();
  line.Run(1500);
  EXPECT_EQ(NetworkLink(line, 16, TEI).VR(), 3);
  EXPECT_EQ(LapdLine::Link(line.Packet()).va, 3);
  EXPECT_TRUE(line.MdlErrors().empty() || line.MdlErrors()[0].code == MDL_ERROR_A);
  const Frames frames = After(Captured(line), 4);
  EXPECT_EQ(Of(frames, "REJ").size(), 1u) << ::testing::PrintToString(frames);
  EXPECT_EQ(Of(frames, "T>N 16/64 C/R=0 I N(S)=0").size(), 2u) << ::testing::PrintToString(frames);
}

TEST_F(LapdNetwork, ReceiverNotReadyHoldsTheSenderUntilTheNetworkIsReady) {
  LapdLine line;
  line.Establish();
  // The exchange stays busy for 2500 ms. The first look, after about 2000, falls inside that time,
  // and the second, 3000 later, well after it.
  line.network().ArmFault(DFrameFault{FaultDirection::ToNetwork, {}, DFrameFaultAction::ReceiverBusy, 2500 * sim::kMillisecond});
  line.Send(line.Signalling(), {0x41, 0x01, 0x01, 0x05});
  line.Send(line.Signalling(), {0x41, 0x01, 0x02, 0x05});
  line.Run(2000);
  EXPECT_EQ(LapdLine::Link(line.Signalling()).peerReceiverBusy, 1);
  EXPECT_EQ(NetworkLink(line, 0, TEI).VR(), 0) << "the busy network took a frame";
  line.Run(3000);
  EXPECT_EQ(LapdLine::Link(line.Signalling()).peerReceiverBusy, 0);
  EXPECT_EQ(NetworkLink(line, 0, TEI).VR(), 2);
  const Frames frames = After(Captured(line), 4);
  // This RR acknowledges frame 0 and so marks the end of the busy time. With a window of one,
  // frame 1 cannot come before it.
  const auto ready = std::find(frames.begin(), frames.end(), "N>T 0/64 C/R=0 RR N(R)=1 P/F=0 len=4");
  ASSERT_NE(ready, frames.end()) << ::testing::PrintToString(frames);
  // While busy, nothing but the first frame and the enquiries went out.
  const Frames busy(frames.begin(), ready);
  EXPECT_EQ(Of(busy, "I N(S)=1").size(), 0u) << ::testing::PrintToString(frames);
  EXPECT_GE(Of(busy, "RNR").size(), 1u) << ::testing::PrintToString(frames);
}

struct RejectCase {
  const char* name;
  DFrameFaultAction action;
  USHORT mdl;
  const char* frmr;
};

class FrameRejects : public LapdNetwork, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(FrameRejects, ReestablishWithTheirManagementError) {
  LapdLine line;
  line.Establish();
  line.network().ArmFault(DFrameFault{FaultDirection::ToNetwork, {}, GetParam().action, 0});
  line.Send(line.Signalling(), {0x41, 0x01, 0x01, 0x05});
  line.Run(500);
  EXPECT_EQ(line.MdlErrors(), (std::vector<Heard>{{line.Signalling(), GetParam().mdl, 0, 0}}));
  EXPECT_EQ(LapdLine::Link(line.Signalling()).linkState, 6);
  const Frames frames = After(Captured(line), 4);
  ASSERT_GE(frames.size(), 4u) << ::testing::PrintToString(frames);
  EXPECT_EQ(frames[1], GetParam().frmr);
  EXPECT_EQ(frames[2], "T>N 0/64 C/R=0 SABME P/F=1 len=3");
}

// The lengths are two address octets and one control octet plus the information field, three
// octets in the short form and five in the standard one. The link reports K for the first and M
// for the second, and sets itself up again after both.
INSTANTIATE_TEST_SUITE_P(Lapd, FrameRejects,
                         ::testing::Values(RejectCase{"ShortForm", DFrameFaultAction::FrameRejectShort, MDL_ERROR_K,
                                                      "N>T 0/64 C/R=0 FRMR P/F=0 len=6"},
                                           RejectCase{"StandardForm", DFrameFaultAction::FrameReject, MDL_ERROR_M,
                                                      "N>T 0/64 C/R=0 FRMR P/F=0 len=8"}),
                         testsupport::RowName{});

// A release request does not disconnect at once: the link stays in state 6 until it has been idle
// for fifteen seconds, then sends DISC and confirms to layer 3 with 5005 when the UA arrives. The
// two looks, at 14.8 and 15.2 seconds, bracket that moment.
TEST_F(LapdNetwork, IdleLinkIsReleasedFifteenSecondsAfterLayer3LetsItGo) {
  LapdLine line;
  line.Establish();
  line.Request(line.Signalling(), DL_RELEASE_REQUEST);
  const ULONG asked = line.NowMs();
  line.Run(14800);
  EXPECT_EQ(LapdLine::Link(line.Signalling()).linkState, 6);
  line.Run(400);
  const std::vector<Heard> confirmed = line.Indications(5005);
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_NEAR(static_cast<double>(confirmed[0].atMs - asked), 15000.0, 200.0);
  EXPECT_EQ(LapdLine::Link(line.Signalling()).linkState, 3);
  const Frames frames = Captured(line);
  // Enquiries may cross the line during the wait, so the test picks out the DISC and the last
  // frame and leaves the rest uncompared.
  EXPECT_EQ(Of(frames, "DISC"), (Frames{"T>N 0/64 C/R=0 DISC P/F=1 len=3"}));
  EXPECT_EQ(frames.back(), "N>T 0/64 C/R=0 UA P/F=1 len=3");
}

TEST_F(LapdNetwork, LinkOfAUserWithACallIsNotReleased) {
  LapdLine line;
  line.Establish();
  // Set before the release request so that the link finds the call whenever it asks. The flag is
  // static, and the next LapdLine clears it in its constructor.
  LapdLine::UserHasCall(true);
  line.Request(line.Signalling(), DL_RELEASE_REQUEST);
  // Runs past the fifteen seconds after which an idle link would have been released.
  line.Run(16000);
  EXPECT_EQ(LapdLine::Link(line.Signalling()).linkState, 6);
  EXPECT_TRUE(Of(Captured(line), "DISC").empty());
}

TEST_F(LapdNetwork, Layer1LossReleasesWithItsOwnCause) {
  LapdLine line;
  line.Establish();
  line.l1().line().Deactivate();
  line.Run(1000);
  // Cause 0x3301 tells layer 3 that the line itself went down; a TEI or link that failed for want
  // of an answer gives 0x3302.
  EXPECT_EQ(line.Indications(5003), (std::vector<Heard>{{line.Signalling(), 5003, 0x3301, 0}}));
  EXPECT_EQ(LapdLine::Link(line.Signalling()).linkState, 3);
  EXPECT_EQ(LapdLine::Link(line.Signalling()).tei, TEI) << "a line outside North America keeps its TEI";
  // The link sends neither DISC nor an identity request after the loss, so the capture ends where
  // establishment did.
  EXPECT_EQ(Captured(line), kEstablishment);
}

// The second number makes the stack build a second signalling link. Establish is not called: on
// this protocol both links come up without a request from layer 3.
TEST_F(LapdNetwork, NorthAmericanLineWithTwoSpidsHasTwoLinksWithTwoTeis) {
  LapdLine line({.protocol = 10, .secondNumber = "5552"});
  line.Run(1000);
  const LapdLink& first = LapdLine::Link(line.Signalling(0));
  const LapdLink& second = LapdLine::Link(line.Signalling(1));
  EXPECT_EQ(first.linkState, 6);
  EXPECT_EQ(second.linkState, 6);
  EXPECT_NE(first.tei, second.tei);
  // Both asked in the same millisecond; the link index tells the references apart.
  EXPECT_EQ(second.ri, static_cast<USHORT>(first.ri + 1));
  const USHORT firstTei = first.tei;
  const USHORT secondTei = second.tei;
  const Frames frames = Captured(line);
  EXPECT_EQ(Of(frames, "TEI type 1"), Frames(2, "T>N 63/127 C/R=0 TEI type 1 Ai=127"));
  EXPECT_EQ(Of(frames, "TEI type 2"), (Frames{"N>T 63/127 C/R=1 TEI type 2 Ai=" + std::to_string(firstTei),
                                              "N>T 63/127 C/R=1 TEI type 2 Ai=" + std::to_string(secondTei)}));
  EXPECT_EQ(Of(frames, "SABME").size(), 2u);
  EXPECT_EQ(Of(frames, "0/" + std::to_string(firstTei) + " C/R=0 UA").size(), 1u);
  EXPECT_EQ(Of(frames, "0/" + std::to_string(secondTei) + " C/R=0 UA").size(), 1u);
  // Each reference of a request comes back once in an assignment.
  std::vector<std::string> references = line.TeiReferences();
  // Sorting puts equal references side by side, so two requests and two assignments must form two
  // pairs. The last comparison makes sure the pairs differ.
  std::sort(references.begin(), references.end());
  ASSERT_EQ(references.size(), 4u);
  EXPECT_EQ(references[0], references[1]);
  EXPECT_EQ(references[2], references[3]);
  EXPECT_NE(references[1], references[2]);
}

}  // namespace
}  // namespace lapdtest
