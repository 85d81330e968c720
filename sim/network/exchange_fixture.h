// Test support: an exchange with two lines, a terminal on each and the
// scripted far ends, all on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange.h"
#include "test_terminal.h"

namespace sim::network::testing {

using Types = std::vector<std::string>;

constexpr SimTime SETTLE = 1 * kMillisecond;

// A terminal's step on a B channel: 20 ms of octets.
constexpr std::size_t BLOCK = 160;
constexpr SimTime BLOCK_TIME = 20 * kMillisecond;

// Two multipoint lines, A with numbers 111 and 112, B with 222, and the
// scripted far ends, each line with one terminal that holds a TEI and an
// established link.
class ExchangeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    exchange.AddFarEnd("900", {FarEndScript::Kind::AnswerAndEcho, 0});
    exchange.AddFarEnd("901", {FarEndScript::Kind::AnswerAndHold, 0});
    exchange.AddFarEnd("902", {FarEndScript::Kind::RingNoAnswer, 0});
    exchange.AddFarEnd("903", {FarEndScript::Kind::Busy, 0});
    exchange.AddFarEnd("904", {FarEndScript::Kind::Reject, CAUSE_CALL_REJECTED});
    exchange.AddFarEnd("905", {FarEndScript::Kind::Congestion, 0});
    // The terminals bring layer 1 up before they send anything.
    lineA.Layer1Activated();
    lineB.Layer1Activated();
    Ready(a);
    Ready(b);
  }
  void Settle() { scheduler.AdvanceBy(SETTLE); }
  void Ready(TestTerminal& terminal) {
    terminal.RequestTei();
    Settle();
    ASSERT_TRUE(terminal.tei) << "no TEI assigned";
    terminal.Establish();
    Settle();
    ASSERT_TRUE(terminal.established) << "link not established";
  }
  // The caller places a call to `number`; returns the B channel the network gave it.
  std::uint8_t Dial(TestTerminal& caller, const std::string& number, std::uint16_t cr = 1) {
    caller.SendQ931(UserSetup(cr, number));
    Settle();
    auto channel = ChannelOf(caller.Last(MT_CALL_PROCEEDING));
    EXPECT_TRUE(channel) << "CALL PROCEEDING without channel identification";
    return channel ? channel->selection : 0;
  }
  std::string Pull(LinePort& line, std::uint8_t channel) {
    std::vector<std::uint8_t> out(64);
    out.resize(line.BChannel(channel).ToTerminal(out));
    return {out.begin(), out.end()};
  }
  void Push(LinePort& line, std::uint8_t channel, const std::string& text) {
    line.BChannel(channel).FromTerminal(std::vector<std::uint8_t>(text.begin(), text.end()));
  }

  ManualScheduler scheduler;
  Exchange exchange{scheduler};
  LinePort& lineA = exchange.AddLine({"A", {"111", "112"}, false, {}, ProtocolVariant::Dss1, {}, {}});
  LinePort& lineB = exchange.AddLine({"B", {"222"}, false, {}, ProtocolVariant::Dss1, {}, {}});
  TestBus busA{scheduler, lineA};
  TestBus busB{scheduler, lineB};
  TestTerminal& a = busA.AddTerminal();
  TestTerminal& b = busB.AddTerminal();
};

}  // namespace sim::network::testing
