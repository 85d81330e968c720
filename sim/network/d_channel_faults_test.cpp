// Faults on a line's D channel and in the network's LAPD, each seen by the
// frame-level terminal that meets it and marked in the capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_fixture.h"
#include "testsupport/hex.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using testsupport::Hex;

// By default the fault hits the first frame in its direction after arming and no later one. The
// duration matters only to the actions that last, such as Delay and ReceiverBusy.
DFrameFault Fault(FaultDirection direction, DFrameFaultAction action, std::uint32_t nth = 1, SimTime duration = 0) {
  DFrameFault fault;
  fault.direction = direction;
  fault.action = action;
  fault.selection.nth = nth;
  fault.duration = duration;
  return fault;
}

class DChannelFaults : public LineFixture {};

// The network's LAPD has taken the SABME and sent its UA before the fault strikes, so the two ends
// disagree: the link is up for the network and down for the terminal.
TEST_F(DChannelFaults, ADroppedUaLeavesTheTerminalWithoutItsLink) {
  t.RequestTei();
  Settle();
  // Armed only once the TEI is assigned, so that the first frame towards the terminal is the UA
  // and not the answer to the TEI request.
  line.ArmFault(Fault(FaultDirection::ToTerminal, DFrameFaultAction::Drop));
  t.Establish();
  Settle();
  EXPECT_FALSE(t.established);
  EXPECT_EQ(Link(t)->State(), LinkState::MultipleFrameEstablished) << "the network took the SABME";
  EXPECT_EQ(line.Fired(DFrameFaultAction::Drop), 1);
  ExpectCaptured({{"fault: dropped", "UA"}});
}

// The mirror of the case above: the frame is lost before the network's LAPD sees it, so no link
// exists on either side. The second attempt shows that an Nth fault is spent after one frame.
TEST_F(DChannelFaults, ADroppedSabmeIsNeverAnswered) {
  t.RequestTei();
  Settle();
  line.ArmFault(Fault(FaultDirection::ToNetwork, DFrameFaultAction::Drop));
  t.Establish();
  Settle();
  EXPECT_FALSE(t.established);
  EXPECT_TRUE(line.DataLinks().Links().empty()) << "the network made a link for a frame it never got";
  t.Establish();
  Settle();
  EXPECT_TRUE(t.established) << "only the first frame was to be dropped";
  ExpectCaptured({{"fault: dropped", "SABME"}});
}

// Two lines with the same fault and the same traffic must lose the same frames, since each armed
// fault draws from its own generator seeded by the selection.
TEST_F(DChannelFaults, ASeedDropsTheSameFramesEveryTime) {
  LinePort& other = exchange.AddLine([] {
    LineConfig config = LineA();
    config.name = "B";
    return config;
  }());
  TestBus otherBus{scheduler, other};
  TestTerminal& u = otherBus.AddTerminal();
  other.Layer1Activated();
  DFrameFault fault = Fault(FaultDirection::ToTerminal, DFrameFaultAction::Drop);
  // The nth value of 1 has no effect here, as a probability fault looks only at the probability
  // and its generator.
  fault.selection = {FaultSelection::Kind::Probability, 1, 0.3, 1234};
  line.ArmFault(fault);
  other.ArmFault(fault);
  // Each SETUP goes to the group TEI as unit data, so no link is needed and a lost frame is not
  // repeated. The call reference numbers the frames, which shows exactly which ones arrived.
  for (std::uint16_t cr = 1; cr <= 40; ++cr) {
    line.SendQ931(TEI_GROUP, MakeMessage(MT_SETUP, cr, false), LinePort::Delivery::UnitData);
    other.SendQ931(TEI_GROUP, MakeMessage(MT_SETUP, cr, false), LinePort::Delivery::UnitData);
  }
  Settle();
  std::vector<std::uint16_t> heardHere, heardThere;
  for (const Heard& heard : t.heard) heardHere.push_back(heard.message.crValue);
  for (const Heard& heard : u.heard) heardThere.push_back(heard.message.crValue);
  EXPECT_EQ(heardHere, heardThere);
  // Every frame was either heard or dropped, so none was lost without being counted.
  EXPECT_EQ(heardHere.size() + static_cast<std::size_t>(line.Fired(DFrameFaultAction::Drop)), 40u);
  // Wide bounds around the mean of 40 * 0.3 = 12; they show that the probability is applied at
  // all, not how exactly.
  EXPECT_GT(line.Fired(DFrameFaultAction::Drop), 4) << "about 12 of 40 were to go";
  EXPECT_LT(line.Fired(DFrameFaultAction::Drop), 20);
}

TEST_F(DChannelFaults, DelayedFramesArriveTheirTimeLate) {
  t.RequestTei();
  Settle();
  DFrameFault fault = Fault(FaultDirection::ToTerminal, DFrameFaultAction::Delay, 1, 200 * kMillisecond);
  fault.selection.kind = FaultSelection::Kind::All;
  line.ArmFault(fault);
  t.Establish();
  // 150 ms is short of the 200 ms delay, and the further 60 ms below bring the clock to 210 ms,
  // just past it.
  Run(150 * kMillisecond);
  EXPECT_FALSE(t.established) << "the UA came early";
  Run(60 * kMillisecond);
  EXPECT_TRUE(t.established);
  ExpectCaptured({{"fault: delayed 200 ms", "UA"}});
}

// Two SETUPs follow each fault. The first meets it and must not reach the terminal's layer 3; the
// second shows that the receiver works again.
TEST_F(DChannelFaults, ReceiveFaultsReachTheTerminalsReceiver) {
  const struct {
    DFrameFaultAction action;
    ReceiveFault fault;
    const char* comment;
  } cases[] = {
      {DFrameFaultAction::BadFcs, ReceiveFault::BadFcs, "fault: sent with a bad FCS"},
      {DFrameFaultAction::Abort, ReceiveFault::Abort, "fault: sent aborted"},
      {DFrameFaultAction::DataOverflow, ReceiveFault::DataOverflow, "fault: sent into a receive data overflow"},
      {DFrameFaultAction::FrameOverflow, ReceiveFault::FrameOverflow, "fault: lost in a receive frame overflow"},
  };
  std::vector<std::pair<std::string, std::string>> comments;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    bus.received.clear();
    t.heard.clear();
    // The faults of earlier rounds stay armed but are spent, so only the new one acts in this
    // round.
    line.ArmFault(Fault(FaultDirection::ToTerminal, c.action));
    line.SendQ931(TEI_GROUP, MakeMessage(MT_SETUP, 1, false), LinePort::Delivery::UnitData);
    line.SendQ931(TEI_GROUP, MakeMessage(MT_SETUP, 2, false), LinePort::Delivery::UnitData);
    Settle();
    // The bus notes how each frame was received, damaged ones included, while the heard list holds
    // only messages the terminal could take.
    EXPECT_EQ(bus.received, (std::vector<ReceiveFault>{c.fault, ReceiveFault::None}));
    ASSERT_EQ(t.heard.size(), 1u) << "the terminal took a frame its receiver could not";
    EXPECT_EQ(t.heard[0].message.crValue, 2);
    EXPECT_EQ(line.Fired(c.action), 1);
    comments.emplace_back(c.comment, "SETUP");
  }
  ExpectCaptured(comments);
}

// Muting works both ways: incoming frames are ignored and the network's own are withheld, each
// with its own count. The link is set up first, so that the network has a reason to send
// something.
TEST_F(DChannelFaults, AMutedNetworkAnswersNothingAndSendsNothing) {
  Ready(t);
  line.MuteLapd(true);
  t.frames.clear();
  t.Release();
  TestTerminal& late = bus.AddTerminal();
  late.RequestTei();
  Run(100 * kMillisecond);
  EXPECT_FALSE(late.tei) << "a TEI request was answered";
  EXPECT_TRUE(t.frames.empty()) << "the DISC was answered";
  // The two are the DISC from the established terminal and the TEI request from the late one.
  EXPECT_EQ(line.IgnoredWhileMuted(), 2);
  // The network's link is still up on its side: its T203 enquiry goes unsent.
  Run(10 * kSecond);
  EXPECT_EQ(line.WithheldWhileMuted(), 1);
  EXPECT_TRUE(t.frames.empty()) << "a muted network sent a frame";

  line.MuteLapd(false);
  // The earlier request was ignored and not kept, so the terminal has to ask again.
  late.RequestTei();
  Settle();
  EXPECT_TRUE(late.tei) << "the network stayed mute";
  ExpectCaptured({{"fault: ignored, the network's LAPD is muted", "DISC"},
                  {"fault: ignored, the network's LAPD is muted", "Identity Request"},
                  {"fault: withheld, the network's LAPD is muted", "RR"}});
}

// The busy state starts with the frame that meets the fault: that frame is discarded and answered
// with RNR. When the two seconds are over the network announces by itself, with RR, that it can
// receive again.
TEST_F(DChannelFaults, ABusyReceiverAnswersRnrUntilItsTimeIsOver) {
  Ready(t);
  line.ArmFault(Fault(FaultDirection::ToNetwork, DFrameFaultAction::ReceiverBusy, 1, 2 * kSecond));
  t.frames.clear();
  t.SendQ931(UserSetup(1, "111"));
  Settle();
  ASSERT_EQ(t.frames.size(), 1u);
  EXPECT_EQ(t.frames[0].type, FrameType::RNR);
  // In frames from the network, a clear C/R bit marks a response and a set one a command.
  EXPECT_FALSE(t.frames[0].cr) << "RNR goes as a response";
  EXPECT_TRUE(t.TakeTypes().empty()) << "the SETUP was taken while busy";
  EXPECT_TRUE(Link(t)->OwnReceiverBusy());
  Run(2 * kSecond);
  ASSERT_EQ(t.frames.size(), 2u);
  EXPECT_EQ(t.frames[1].type, FrameType::RR) << "busy is cleared with RR";
  // The discarded SETUP had N(S) 0, so the network still expects number 0.
  EXPECT_EQ(t.frames[1].nr, 0) << "the discarded I frame is not acknowledged";
  ExpectCaptured({{"fault: receiver busy for 2000 ms", "I"}});
}

// The short form has three octets of information; with two of address and one of control, that
// makes the 6 octets its comment names.
TEST_F(DChannelFaults, AFrameRejectAnswersTheFrameInEitherForm) {
  const struct {
    DFrameFaultAction action;
    std::vector<std::uint8_t> info;  // for the terminal's I frame N(S) 0 N(R) 0, the network at V(S) 0 V(R) 0
    const char* comment;
  } cases[] = {
      {DFrameFaultAction::FrameReject, {0x00, 0x00, 0x00, 0x00, 0x01}, "fault: answered with FRMR"},
      {DFrameFaultAction::FrameRejectShort, {0x00, 0x00, 0x01}, "fault: answered with a 6-octet FRMR"},
  };
  Ready(t);
  std::vector<std::pair<std::string, std::string>> comments;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // Establishing anew sets the sequence numbers back to 0 in each round, which the expected
    // information octets take for granted.
    t.Establish();
    Settle();
    // Clears away the UA as well, so that the first frame found below is the answer to the SETUP.
    t.frames.clear();
    t.heard.clear();
    line.ArmFault(Fault(FaultDirection::ToNetwork, c.action));
    t.SendQ931(UserSetup(1, "111"));
    Settle();
    ASSERT_FALSE(t.frames.empty());
    const LapdFrame& reject = t.frames[0];
    EXPECT_EQ(reject.type, FrameType::FRMR);
    EXPECT_FALSE(reject.cr) << "FRMR goes as a response";
    EXPECT_EQ(Hex(reject.info), Hex(c.info));
    EXPECT_TRUE(t.heard.empty()) << "the rejected SETUP was handled";
    comments.emplace_back(c.comment, "I");
    comments.emplace_back("fault: frame reject", "FRMR");
  }
  ExpectCaptured(comments);
}

// A bad FCS is something the terminal's receiver meets, and a frame reject is the network's answer
// to a frame it got, so each fits one direction. The mismatch is reported on arming, before any
// frame passes.
TEST_F(DChannelFaults, FaultsThatCannotGoThatWayAreRefused) {
  EXPECT_THROW(line.ArmFault(Fault(FaultDirection::ToNetwork, DFrameFaultAction::BadFcs)), std::invalid_argument);
  EXPECT_THROW(line.ArmFault(Fault(FaultDirection::ToTerminal, DFrameFaultAction::FrameReject)), std::invalid_argument);
}

}  // namespace
}  // namespace sim::network
