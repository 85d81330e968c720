// The S0 line on its own: what it does with a frame while layer 1 is down.
#include <gtest/gtest.h>

#include "network/exchange.h"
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

}  // namespace
}  // namespace sim::line
