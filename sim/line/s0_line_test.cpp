// The S0 line on its own: what it does with a frame while layer 1 is down,
// and with B-channel slots that come late.
#include <gtest/gtest.h>

#include <vector>

#include "chips/isac_s.h"
#include "network/exchange.h"
#include "terminal_side.h"
#include "test_chip_driver.h"

namespace sim::line {
namespace {

TEST(S0LineFrames, FramesMeetingAnInactiveBusAreLost) {
  ManualScheduler clock;
  network::Exchange exchange{clock};
  network::LineConfig config;
  config.name = "A";
  config.numbers = {"111"};
  network::LinePort& port = exchange.AddLine(config);
  LineSettings settings;
  settings.terminalActivation = ActivationSequence::Silent;
  S0Line line(clock, port, settings);
  testing::ChipDriver terminal(clock, line, 0x1000);
  clock.AdvanceBy(kMillisecond);
  line.TransmitFrame({0x02, 0xFF, 0x03}, ReceiveFault::None);
  clock.AdvanceBy(10 * kMillisecond);
  EXPECT_EQ(line.FramesLost(), 1u);
  EXPECT_EQ(line.State(), BusState::Deactivated);
  EXPECT_FALSE(terminal.Layer1Active());
}

// A terminal that only asks for layer 1 and says whether it is up.
struct BareTerminal : TerminalSide {
  void Indicate(UCHAR code) override { active = code == IsacS::CI_AI8; }
  void DeliverFrame(std::span<const UCHAR>, ReceiveFault) override {}
  bool active = false;
};

// On a real clock running late, the chip's slots come in a burst at one
// moment; each is an octet of its own all the same.
TEST(S0LineBChannels, SlotsThatComeLateInABurstEachCarryTheirOctet) {
  ManualScheduler clock;
  network::Exchange exchange{clock};
  network::LineConfig config;
  config.name = "A";
  network::LinePort& port = exchange.AddLine(config);
  S0Line line(clock, port);
  BareTerminal terminal;
  S0Line::Tap& tap = line.Connect(terminal);
  tap.OnCommand(IsacS::CI_AR8);
  clock.AdvanceBy(10 * kMillisecond);
  ASSERT_TRUE(terminal.active);
  port.BChannel(1).OpenTap();
  const SimTime start = clock.Now();
  for (UCHAR octet = 0; octet < 10; ++octet) tap.ExchangeOctet(HscxChannelId::B, start + octet * BChannelBus::FRAME_TIME, octet);
  tap.ExchangeOctet(HscxChannelId::B, start + 10 * BChannelBus::FRAME_TIME, 0xFF);
  EXPECT_EQ(port.BChannel(1).TakeReceivedOctets(), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace sim::line
