#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "exchange_fixture.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;

std::uint8_t Octet(std::mt19937& random) {
  return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
}

std::uint8_t Pick(std::mt19937& random, std::initializer_list<std::uint8_t> values) {
  return *(values.begin() + std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random));
}

// Call control messages as a broken or hostile terminal might send them:
// plausible headers, arbitrary elements, lengths that may lie.
std::vector<std::uint8_t> ArbitraryCallControl(std::mt19937& random) {
  std::vector<std::uint8_t> message{0x08, Pick(random, {0x00, 0x01, 0x01, 0x01, 0x02}),
                                    Pick(random, {0x01, 0x81, 0x00, 0x80, Octet(random)})};
  message.push_back(Pick(random, {0x05, 0x01, 0x02, 0x07, 0x0D, 0x0F, 0x45, 0x4D, 0x5A, 0x75, 0x7D, 0x46, 0x7B,
                                  Octet(random)}));
  int elements = std::uniform_int_distribution<int>(0, 4)(random);
  for (int i = 0; i < elements; ++i) {
    message.push_back(Pick(random, {0x04, 0x08, 0x14, 0x18, 0x1E, 0x6C, 0x70, 0x79, 0xA1, 0x96, 0x0A, Octet(random)}));
    int length = std::uniform_int_distribution<int>(0, 6)(random);
    message.push_back(static_cast<std::uint8_t>(length + Pick(random, {0, 0, 0, 3})));
    for (int j = 0; j < length; ++j) message.push_back(Octet(random));
  }
  if (std::uniform_int_distribution<int>(0, 3)(random) == 0) message.resize(message.size() / 2);
  return message;
}

// Whole frames from the same terminal: plausible addresses with arbitrary
// controls, management messages and contents.
std::vector<std::uint8_t> ArbitraryFrame(std::mt19937& random) {
  std::vector<std::uint8_t> frame;
  frame.push_back(static_cast<std::uint8_t>(Pick(random, {0, 0, 0, 16, 63}) << 2 | Pick(random, {0, 2})));
  frame.push_back(Pick(random, {0x81, 0x81, 0x83, 0xFF, 0x01, Octet(random)}));
  std::uint8_t control = Pick(random, {0x00, 0x02, 0x01, 0x05, 0x09, 0x7F, 0x6F, 0x43, 0x63, 0x73, 0x0F, 0x1F, 0x03,
                                       0x87, Octet(random)});
  frame.push_back(control);
  if ((control & 0x03) != 0x03) frame.push_back(Octet(random));
  int infoKind = std::uniform_int_distribution<int>(0, 3)(random);
  if (infoKind == 1) {
    frame.insert(frame.end(), {0x0F, Octet(random), Octet(random), Pick(random, {1, 2, 4, 5, 7}),
                               Pick(random, {0xFF, 0x81, Octet(random)})});
  } else if (infoKind >= 2) {
    auto message = ArbitraryCallControl(random);
    frame.insert(frame.end(), message.begin(), message.end());
  }
  return frame;
}

TEST_F(ExchangeFixture, SurvivesArbitraryFramesAndRecoversByItsTimers) {
  std::mt19937 random(20261217);
  for (int i = 0; i < 20000; ++i) {
    if (i % 2 == 0) {
      lineA.ReceiveFrame(ArbitraryFrame(random));
    } else if (a.tei && i % 7 == 1) {
      // Real calls on reference 1 for the stray messages to meet.
      a.SendQ931(UserSetup(1, Pick(random, {0, 1, 2}) == 0 ? "222" : Pick(random, {0, 1}) ? "112" : "900"));
    } else if (a.tei) {
      // In sequence, so that the messages reach call control.
      a.SendRaw(ArbitraryCallControl(random));
    }
    if (i % 20 == 0) {
      // The stray frames upset the link now and then; bring it back.
      if (a.tei) a.Establish();
      else a.RequestTei();
      scheduler.AdvanceBy(100 * kMillisecond);
    }
  }
  // Every half-made call ends by its timers.
  scheduler.AdvanceBy(300 * kSecond);
  EXPECT_TRUE(lineA.Calls().Calls().empty()) << lineA.Calls().Calls().size() << " calls left behind";
  EXPECT_FALSE(lineA.Calls().ChannelBusy(1));
  EXPECT_FALSE(lineA.Calls().ChannelBusy(2));

  // A well-behaved terminal still gets a TEI and places a call.
  lineA.DataLinks().Tei().Remove(TEI_GROUP);
  TestTerminal& fresh = busA.AddTerminal();
  Ready(fresh);
  Dial(fresh, "222", 42);
  const Heard* setup = b.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr);
  b.SendQ931(UserMessage(MT_CONNECT, setup->message.crValue, true));
  Settle();
  EXPECT_NE(fresh.Last(MT_CONNECT), nullptr);
}

}  // namespace
}  // namespace sim::network
