// Overlap receiving on a point-to-point line: the offered SETUP carries the
// first digits without Sending Complete, the rest follow in INFORMATION
// once the terminal has answered SETUP ACKNOWLEDGE, and the terminal's own
// time-out clears the call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_fixture.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using Types = std::vector<std::string>;

// With firstDigits at 2, the number 3345 is offered as "33" in the SETUP, which leaves "4" and "5"
// for INFORMATION.
LineConfig PointToPointOverlap() {
  LineConfig config = LineA();
  config.name = "C";
  config.numbers = {"3345"};
  config.pointToPoint = true;
  config.overlapReceiving.firstDigits = 2;
  return config;
}

// The fixture's own line is the called line C, and a second line is added for the caller. SetUp
// already dials, so each test body starts with the SETUP offered to c.
class OverlapReceiving : public LineFixture {
 protected:
  OverlapReceiving() : LineFixture(PointToPointOverlap()) {}
  void SetUp() override {
    line.Layer1Activated();
    callerLine.Layer1Activated();
    // Each step is settled before the next because it builds on the result: the link needs the
    // TEI, and the SETUP needs the link.
    caller.RequestTei();
    Settle();
    caller.Establish();
    Settle();
    caller.SendQ931(UserSetup(1, "3345"));
    Run(10 * kMillisecond);
  }
  // A message without a called number gives an empty string; an element that is present must
  // decode, as the result is used unchecked.
  std::string Digits(const Heard& heard) const {
    const InformationElement* element = heard.message.Find(IE_CALLED_PARTY_NUMBER);
    return element ? DecodePartyNumber(element->contents)->digits : "";
  }

  // The declaration order matters: the bus is built on callerLine, and the terminal is then added
  // to that bus.
  LinePort& callerLine = exchange.AddLine({"A", {"111"}, false, {}, ProtocolVariant::Dss1, {}, {}});
  TestBus callerBus{scheduler, callerLine};
  TestTerminal& caller = callerBus.AddTerminal();
  TestTerminal& c = bus.AddTerminal(0);
};

TEST_F(OverlapReceiving, SendsTheFirstDigitsThenTheRestByInformation) {
  const Heard* setup = c.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(Digits(*setup), "33");
  EXPECT_EQ(setup->message.Find(IE_SENDING_COMPLETE), nullptr);
  std::uint16_t cr = setup->message.crValue;
  // The reference is copied first because setup refers to a heard message; clearing leaves only
  // what follows the acknowledgement.
  c.heard.clear();
  c.SendQ931(UserMessage(MT_SETUP_ACKNOWLEDGE, cr, true));
  Settle();
  std::vector<std::string> digits;
  std::vector<bool> complete;
  // The caller dialled the whole number at once, so the split into single digits seen here is the
  // network's work.
  for (const Heard& heard : c.heard) {
    if (heard.message.type != MT_INFORMATION) continue;
    digits.push_back(Digits(heard));
    complete.push_back(heard.message.Find(IE_SENDING_COMPLETE) != nullptr);
  }
  EXPECT_EQ(digits, (std::vector<std::string>{"4", "5"}));
  EXPECT_EQ(complete, (std::vector<bool>{false, true})) << "the last digit comes with Sending Complete";
  c.SendQ931(UserMessage(MT_CONNECT, cr, true));
  Settle();
  EXPECT_NE(caller.Last(MT_CONNECT), nullptr);

  if (!testsupport::TsharkAvailable()) return;
  EXPECT_EQ(file.Problems(), std::vector<std::string>{});
  // The separators keep the message boundaries visible, since "3345" in one message would
  // otherwise read the same as "33", "4", "5". The filter keeps the network's frames on line C and
  // so leaves out the caller's SETUP.
  std::string onTheWire;
  for (const auto& row : file.Fields({"q931.called_party_number.digits"},
                                     "q931.called_party_number.digits && frame.packet_flags_direction == 2 && "
                                     "frame.interface_name contains \"C\""))
    onTheWire += row[0] + "|";
  EXPECT_EQ(onTheWire, "33|4|5|");
}

TEST_F(OverlapReceiving, ClearsWhenTheTerminalGivesUpWaitingForDigits) {
  const Heard* setup = c.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr);
  std::uint16_t cr = setup->message.crValue;
  c.SendQ931(UserMessage(MT_SETUP_ACKNOWLEDGE, cr, true));
  // The network has no digits left to send and must keep the call through these 15 s, because
  // ending the wait is up to the terminal.
  Run(15 * kSecond);
  c.heard.clear();
  c.SendQ931(WithCause(UserMessage(MT_DISCONNECT, cr, true), CAUSE_INVALID_NUMBER_FORMAT));
  Settle();
  EXPECT_EQ(c.TakeTypes(), Types{"RELEASE"});
  // The terminal's cause has to reach the caller unchanged; c itself gets just a RELEASE.
  auto cause = CauseOf(caller.Last(MT_DISCONNECT));
  ASSERT_TRUE(cause);
  EXPECT_EQ(int{cause->value}, int{CAUSE_INVALID_NUMBER_FORMAT});
}

// firstDigits stays at 2 here, so pointToPoint is the one setting that turns the splitting off.
// Both lines are built by hand because the OverlapReceiving fixture always takes the
// point-to-point configuration. The called terminal needs no TEI to hear the SETUP.
TEST(OverlapReceivingOff, AMultipointLineGetsTheWholeNumber) {
  ManualScheduler scheduler;
  Exchange exchange{scheduler};
  LineConfig config = PointToPointOverlap();
  config.pointToPoint = false;
  LinePort& called = exchange.AddLine(config);
  LinePort& callerLine = exchange.AddLine(LineA());
  TestBus calledBus{scheduler, called}, callerBus{scheduler, callerLine};
  TestTerminal& c = calledBus.AddTerminal();
  TestTerminal& a = callerBus.AddTerminal();
  called.Layer1Activated();
  callerLine.Layer1Activated();
  a.RequestTei();
  scheduler.AdvanceBy(1 * kMillisecond);
  a.Establish();
  scheduler.AdvanceBy(1 * kMillisecond);
  a.SendQ931(UserSetup(1, "3345"));
  scheduler.AdvanceBy(1 * kMillisecond);
  const Heard* setup = c.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr);
  EXPECT_NE(setup->message.Find(IE_SENDING_COMPLETE), nullptr);
}

}  // namespace
}  // namespace sim::network
