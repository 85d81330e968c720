// Faults the network lays on a line, as a board's chips meet them: the
// ISAC's receiver takes a D-channel frame with a bad FCS, aborted or
// overrun; the HSCX loses or finds broken the B-channel frames the faults
// met. The B-channel tap reads a frame the HSCX sent and injects one back
// without a call. Every fault is marked in the capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/isac_s.h"
#include "network/exchange.h"
#include "network/network_capture.h"
#include "test_chip_driver.h"
#include "testsupport/capture_check.h"

namespace sim::line {
namespace {

using namespace sim::line::testing;

// One terminal on line A of an exchange, with a capture observing the exchange. The members are
// declared in the order they depend on each other, as each initializer uses those above it.
class ChipFaults : public ::testing::Test {
 protected:
  // Runs after all members are built, so the capture sees what the exchange does from here on.
  ChipFaults() { exchange.AddObserver(&capture); }
  ~ChipFaults() override {
    terminal.reset();
    line.reset();
  }

  void Run(int ms) { clock.AdvanceBy(ms * kMillisecond); }
  // Brings the terminal to where it can take frames. Layer 1 must be up before the TEI is
  // requested, because that exchange itself travels in D-channel frames.
  void Ready() {
    terminal->Activate();
    Run(10);
    ASSERT_TRUE(terminal->Layer1Active()) << "layer 1 not active";
    terminal->RequestTei();
    Run(100);
    ASSERT_TRUE(terminal->tei) << "no TEI assigned";
  }
  // The comments of the capture, where tshark is installed; none where it is not.
  std::vector<std::string> Comments() const {
    std::vector<std::string> comments;
    if (!testsupport::TsharkAvailable()) return comments;
    EXPECT_EQ(file.Problems(), std::vector<std::string>{});
    for (const auto& row : file.Fields({"frame.comment"}, "frame.comment")) comments.push_back(row[0]);
    return comments;
  }
  static network::LineConfig LineA() {
    network::LineConfig config;
    config.name = "A";
    config.numbers = {"111"};
    return config;
  }
  static std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

  testsupport::CaptureFile file;
  network::NetworkCapture capture{file.Path()};
  ManualScheduler clock;
  network::Exchange exchange{clock};
  network::LinePort& port = exchange.AddLine(LineA());
  std::unique_ptr<S0Line> line = std::make_unique<S0Line>(clock, port);
  std::unique_ptr<ChipDriver> terminal = std::make_unique<ChipDriver>(clock, *line, 0x1111);
};

TEST_F(ChipFaults, TheIsacReceivesEachFaultTheNetworkLaysOnAFrame) {
  Ready();
  // The expected receive status for each fault. A bad FCS leaves RSTA_VALID without RSTA_CRC_OK,
  // while a data overflow keeps both and adds RSTA_RDO. A frame overflow gives no status at all
  // and is seen only in the overflow count.
  const struct {
    network::DFrameFaultAction action;
    UCHAR rsta;       // at the frame end; 0 for a frame that never ends
    bool overflowed;  // RFO
  } cases[] = {
      {network::DFrameFaultAction::BadFcs, IsacS::RSTA_VALID, false},
      {network::DFrameFaultAction::Abort, IsacS::RSTA_RAB, false},
      {network::DFrameFaultAction::DataOverflow, IsacS::RSTA_VALID | IsacS::RSTA_CRC_OK | IsacS::RSTA_RDO, false},
      {network::DFrameFaultAction::FrameOverflow, 0, true},
  };
  // Gives each SETUP its own call reference: 1 to 4 for the faulty frames, 5 for the good one
  // after the loop.
  std::uint16_t cr = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    // The terminal is shared by all cases, so its records are emptied to make the counts below
    // belong to this case alone.
    terminal->dFrameStatus.clear();
    terminal->dFramesOverflowed = 0;
    terminal->heard.clear();
    network::DFrameFault fault;
    fault.action = c.action;
    // Armed before the send, so that it meets the SETUP that follows.
    port.ArmFault(fault);
    // Unit data goes out unacknowledged and is not repeated by layer 2, so a spoiled SETUP stays
    // lost and heard must remain empty.
    port.SendQ931(network::TEI_GROUP, MakeMessage(MT_SETUP, cr++, false), network::LinePort::Delivery::UnitData);
    Run(100);
    if (c.overflowed) {
      EXPECT_TRUE(terminal->dFrameStatus.empty());
    } else {
      ASSERT_EQ(terminal->dFrameStatus.size(), 1u);
      // Compares only the upper four bits, which carry the flags named in the table; the lower
      // bits are ignored.
      EXPECT_EQ(terminal->dFrameStatus[0] & 0xF0, c.rsta);
    }
    EXPECT_EQ(terminal->dFramesOverflowed, c.overflowed ? 1 : 0);
    EXPECT_TRUE(terminal->heard.empty()) << "the driver took a frame its chip found faulty";
    EXPECT_EQ(port.Fired(c.action), 1);
  }
  // With no fault armed this SETUP must get through, which shows that each fault was used up by
  // one frame and that the receiver recovered from all four.
  port.SendQ931(network::TEI_GROUP, MakeMessage(MT_SETUP, cr, false), network::LinePort::Delivery::UnitData);
  Run(100);
  EXPECT_EQ(terminal->heard.size(), 1u) << "the faults went on past their frame";
  EXPECT_EQ(Comments(), (std::vector<std::string>{"fault: sent with a bad FCS", "fault: sent aborted",
                                                  "fault: sent into a receive data overflow",
                                                  "fault: lost in a receive frame overflow"}));
}

TEST_F(ChipFaults, TheTapReadsAFrameTheHscxSentAndInjectsOneBack) {
  Ready();
  network::BChannelPort& channel = port.BChannel(1);
  // The tap stands in for the far end of a call: it collects what the terminal sends and is the
  // source of what it receives.
  channel.OpenTap();
  terminal->OpenB(1);
  Run(5);
  terminal->SendB(1, "from the HSCX");
  Run(20);
  std::vector<network::HdlcFrame> frames = channel.TakeReceivedFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(std::string(frames[0].octets.begin(), frames[0].octets.end()), "from the HSCX");
  EXPECT_TRUE(frames[0].fcsGood);

  channel.InjectFrame(Bytes("to the HSCX"));
  Run(20);
  EXPECT_EQ(terminal->bFrames[1], std::vector<std::string>{"to the HSCX"});
  EXPECT_EQ(terminal->badBFrames, 0);
}

TEST_F(ChipFaults, TheHscxMeetsTheBChannelFaultsOfEitherDirection) {
  Ready();
  network::BChannelPort& channel = port.BChannel(1);
  channel.OpenTap();
  terminal->OpenB(1);
  Run(5);
  // The last number picks a frame by its place in that direction, counting dropped ones too: of
  // the three injected below, the first is dropped, the second corrupted and the third untouched.
  port.ArmFault(network::BChannelFault{1, network::FaultDirection::ToTerminal, network::BChannelFaultAction::DropFrame, 1});
  port.ArmFault(
      network::BChannelFault{1, network::FaultDirection::ToTerminal, network::BChannelFaultAction::CorruptFrame, 2});
  for (const char* text : {"lost", "broken", "whole"}) channel.InjectFrame(Bytes(text));
  Run(30);
  // The corrupted frame is counted as bad and kept out of bFrames. The dropped one leaves no trace
  // at the terminal, so the bad count is 1 and not 2.
  EXPECT_EQ(terminal->bFrames[1], std::vector<std::string>{"whole"});
  EXPECT_EQ(terminal->badBFrames, 1);

  // The other direction has its own count, so 1 means the next frame the terminal sends, whatever
  // was injected before.
  port.ArmFault(network::BChannelFault{1, network::FaultDirection::ToNetwork, network::BChannelFaultAction::CorruptFrame, 1});
  terminal->SendB(1, "sent");
  Run(20);
  std::vector<network::HdlcFrame> frames = channel.TakeReceivedFrames();
  // A corrupted frame still arrives at the tap, only with its FCS marked as bad, so one frame is
  // expected here.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(frames[0].fcsGood) << "the network took a corrupted frame as whole";
  // One comment for each faulted frame in the order they passed: "lost", "broken", then "sent".
  // The frame "whole" adds none.
  EXPECT_EQ(Comments(), (std::vector<std::string>{"fault: dropped", "fault: sent on with a bad FCS; bad FCS",
                                                  "fault: sent on with a bad FCS; bad FCS"}));
}

}  // namespace
}  // namespace sim::line
