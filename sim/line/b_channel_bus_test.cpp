/*
 * Checks what the network and the terminals hear through BChannelBus, using a real port with a
 * recording endpoint joined to its far side. A test plays several terminals by calling Exchange
 * more than once with the same slot number.
 */
#include "b_channel_bus.h"

#include <gtest/gtest.h>

#include <vector>

#include "network/b_channel_port.h"
#include "network/octet_endpoint.h"

namespace sim::line {
namespace {

// The far side of the port: records what it hears, sends what it is given.
class Far : public network::OctetEndpoint {
 public:
  void Deliver(std::span<const std::uint8_t> octets) override { heard.insert(heard.end(), octets.begin(), octets.end()); }
  std::vector<std::uint8_t> heard;
};

class BChannelBusTest : public ::testing::Test {
 protected:
  BChannelBusTest() { Join(port, far); }
  // The port is built from the clock, the line settings and the observers, and the bus from the
  // port, so these members must be declared in this order.
  ManualScheduler clock;
  network::LineConfig line;
  std::vector<network::FrameObserver*> observers;
  network::BChannelPort port{clock, line, 1, observers};
  Far far;
  BChannelBus bus{port};
};

TEST_F(BChannelBusTest, NetworkHearsTheAndOfAllTerminalsInOneFrame) {
  bus.Exchange(10, 0xF0);
  bus.Exchange(10, 0x3C);
  EXPECT_TRUE(far.heard.empty()) << "a frame's octet is heard before the frame is over";
  // Starting frame 11 closes frame 10, whose octet is 0xF0 AND 0x3C = 0x30.
  bus.Exchange(11, 0xFF);
  ASSERT_EQ(far.heard.size(), 1u);
  EXPECT_EQ(far.heard[0], 0x30);
}

TEST_F(BChannelBusTest, EveryTerminalReceivesTheSameOctetOfAFrame) {
  far.Send(std::vector<std::uint8_t>{0x11, 0x22});
  EXPECT_EQ(bus.Exchange(5, 0xFF), 0x11);
  EXPECT_EQ(bus.Exchange(5, 0xFF), 0x11) << "second terminal in the same frame";
  EXPECT_EQ(bus.Exchange(6, 0xFF), 0x22);
}

TEST_F(BChannelBusTest, IdleFillWhenTheNetworkHasNothing) {
  EXPECT_EQ(bus.Exchange(1, 0x00), BChannelBus::IDLE);
}

TEST_F(BChannelBusTest, StoppedBusLosesTheOpenFrame) {
  bus.Exchange(1, 0x42);
  bus.Stop();
  // Stop dropped 0x42 along with frame 1, so opening frame 2 delivers nothing. Frame 3 then pushes
  // out 0x43.
  bus.Exchange(2, 0x43);
  bus.Exchange(3, 0xFF);
  EXPECT_EQ(far.heard, (std::vector<std::uint8_t>{0x43}));
}

}  // namespace
}  // namespace sim::line
