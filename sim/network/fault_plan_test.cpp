// Faults as a configuration writes them: every form read into its rule, and
// every faulty text refused with what is wrong, changing nothing.
#include "fault_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace sim::network {
namespace {

using Kind = FaultSelection::Kind;
using D = DFrameFaultAction;
using B = BChannelFaultAction;
constexpr auto TO_TERMINAL = FaultDirection::ToTerminal;
constexpr auto TO_NETWORK = FaultDirection::ToNetwork;

// Each row runs one text and checks every field of the rule it gives. The rows include the limits
// that must be accepted, probability 1 and seed 0, and a text with several spaces between its
// words.
TEST(FaultPlan, ReadsEveryDChannelForm) {
  const struct {
    const char* text;
    FaultDirection direction;
    D action;
    // Zero for actions that take no milliseconds: the field must keep its default.
    SimTime duration;
    Kind kind;
    // Rows that select by probability or take all frames expect 1 here, the default that Selection
    // leaves alone.
    std::uint32_t nth;
    double probability;
    std::uint32_t seed;
  } cases[] = {
      {"drop to-network frame 3", TO_NETWORK, D::Drop, 0, Kind::Nth, 3, 0, 0},
      {"drop to-terminal probability 0.25 seed 7", TO_TERMINAL, D::Drop, 0, Kind::Probability, 1, 0.25, 7},
      {"delay 200 to-terminal all", TO_TERMINAL, D::Delay, 200 * kMillisecond, Kind::All, 1, 0, 0},
      {"bad-fcs to-terminal frame 1", TO_TERMINAL, D::BadFcs, 0, Kind::Nth, 1, 0, 0},
      {"abort to-terminal frame 2", TO_TERMINAL, D::Abort, 0, Kind::Nth, 2, 0, 0},
      {"overflow  to-terminal   all", TO_TERMINAL, D::DataOverflow, 0, Kind::All, 1, 0, 0},
      {"frame-overflow to-terminal probability 1 seed 0", TO_TERMINAL, D::FrameOverflow, 0, Kind::Probability, 1, 1, 0},
      {"frmr to-network frame 4", TO_NETWORK, D::FrameReject, 0, Kind::Nth, 4, 0, 0},
      {"frmr-short to-network frame 4", TO_NETWORK, D::FrameRejectShort, 0, Kind::Nth, 4, 0, 0},
      {"busy 2000 to-network frame 5", TO_NETWORK, D::ReceiverBusy, 2 * kSecond, Kind::Nth, 5, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LineFaults faults;
    // Assertions, not expectations, guard the size and the result, because the checks below index
    // the first fault and would read past an empty vector.
    ASSERT_EQ(ReadFault(c.text, faults), "");
    ASSERT_EQ(faults.dChannel.size(), 1u);
    const DFrameFault& fault = faults.dChannel[0];
    EXPECT_EQ(fault.direction, c.direction);
    EXPECT_EQ(fault.action, c.action);
    EXPECT_EQ(fault.duration, c.duration);
    EXPECT_EQ(fault.selection.kind, c.kind);
    EXPECT_EQ(fault.selection.nth, c.nth);
    // The reader adds the fraction up digit by digit in binary floating point, so the comparison
    // allows a few units of rounding.
    EXPECT_DOUBLE_EQ(fault.selection.probability, c.probability);
    EXPECT_EQ(fault.selection.seed, c.seed);
  }
}

// All texts go into the same LineFaults, which also shows that each reading adds to the earlier
// ones. "mute" only sets its flag, so seven texts leave six B-channel faults, in the order they
// were read.
TEST(FaultPlan, ReadsMuteAndEveryBChannelForm) {
  LineFaults faults;
  for (const char* text : {"mute", "b1 drop-octets 16 to-terminal", "b2 corrupt-octets 4 to-network",
                           "b1 hold-octets 40 to-network", "b2 drop to-terminal frame 2", "b1 corrupt to-network frame 1",
                           "b2 hold 300 to-terminal frame 3"}) {
    EXPECT_EQ(ReadFault(text, faults), "") << text;
  }
  EXPECT_TRUE(faults.muteLapd);
  ASSERT_EQ(faults.bChannel.size(), 6u);
  const struct {
    std::uint8_t channel;
    FaultDirection direction;
    B action;
    // Octets for the first two rows, the frame number for the last three. The "hold-octets" row
    // expects 1, the default, as that form writes no count.
    std::uint32_t count;
    SimTime duration;
  } expected[] = {
      {1, TO_TERMINAL, B::DropOctets, 16, 0},          {2, TO_NETWORK, B::CorruptOctets, 4, 0},
      {1, TO_NETWORK, B::HoldOctets, 1, 40 * kMillisecond}, {2, TO_TERMINAL, B::DropFrame, 2, 0},
      {1, TO_NETWORK, B::CorruptFrame, 1, 0},          {2, TO_TERMINAL, B::HoldFrame, 3, 300 * kMillisecond},
  };
  // `expected` is matched by position and has six rows; the size assertion before it keeps this
  // index in range.
  for (std::size_t i = 0; i < faults.bChannel.size(); ++i) {
    SCOPED_TRACE(i);
    const BChannelFault& fault = faults.bChannel[i];
    EXPECT_EQ(fault.channel, expected[i].channel);
    EXPECT_EQ(fault.direction, expected[i].direction);
    EXPECT_EQ(fault.action, expected[i].action);
    EXPECT_EQ(fault.count, expected[i].count);
    EXPECT_EQ(fault.duration, expected[i].duration);
  }
}

// Every refusal is compared with its full message, so rewording one in the reader means changing
// it here. Some rows depend on where reading stops: "delay to-network all" fails on the direction,
// taken for the missing milliseconds, and "b1 drop-octets 5 to-terminal frame 1" is complete
// before "frame", which is then left over. "1234567890" is refused for its ten digits, not for its
// value.
TEST(FaultPlan, RefusesFaultyTextsAndKeepsWhatWasRead) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "is empty"},
      {"   ", "is empty"},
      {"explode to-network frame 1", "\"explode\" is no fault"},
      {"drop sideways frame 1", "\"sideways\" is no direction (to-terminal or to-network)"},
      {"drop to-network", "\"\" is no frame selection (frame N, probability P seed S or all)"},
      {"drop to-network frame 0", "\"0\" is no frame number from 1"},
      {"drop to-network frame x", "\"x\" is no frame number from 1"},
      {"drop to-network frame 1234567890", "\"1234567890\" is no frame number from 1"},
      {"drop to-network probability 0 seed 1", "probability \"0\" is not above 0 and at most 1"},
      {"drop to-network probability 1.5 seed 1", "probability \"1.5\" is not above 0 and at most 1"},
      {"drop to-network probability 0.x seed 1", "probability \"0.x\" is not above 0 and at most 1"},
      {"drop to-network probability 0.5", "needs \"seed S\" after the probability, not \"\""},
      {"drop to-network probability 0.5 seed -1", "\"-1\" is no seed"},
      {"delay to-network all", "\"to-network\" is no number of milliseconds from 1 to 3600000"},
      {"delay 0 to-network all", "\"0\" is no number of milliseconds from 1 to 3600000"},
      {"delay 3600001 to-network all", "\"3600001\" is no number of milliseconds from 1 to 3600000"},
      {"bad-fcs to-network frame 1", "bad-fcs goes only to-terminal"},
      {"frmr to-terminal frame 1", "frmr goes only to-network"},
      {"busy 100 to-terminal frame 1", "busy goes only to-network"},
      {"drop to-network frame 1 now", "has \"now\" after its end"},
      {"mute loudly", "has \"loudly\" after its end"},
      {"b3 drop to-terminal frame 1", "\"b3\" is no fault"},
      {"b1 melt to-terminal", "\"melt\" is no B-channel fault"},
      {"b1 drop to-terminal", "needs \"frame N\", not \"\""},
      {"b1 drop-octets 0 to-terminal", "\"0\" is no number of octets from 1"},
      {"b1 drop-octets 5 to-terminal frame 1", "has \"frame\" after its end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LineFaults faults;
    // One good fault goes in first, so that "changes nothing" can be told from "empties
    // everything".
    ASSERT_EQ(ReadFault("drop to-terminal frame 9", faults), "");
    EXPECT_EQ(ReadFault(c.text, faults), c.why);
    // Rows such as "drop to-network frame 1 now" and "mute loudly" fail only after their rule was
    // made, so these checks prove that the reader worked on a copy.
    EXPECT_EQ(faults.dChannel.size(), 1u) << "a refused text changed the faults";
    EXPECT_TRUE(faults.bChannel.empty());
    EXPECT_FALSE(faults.muteLapd);
  }
}

}  // namespace
}  // namespace sim::network
