/*
 * Each test places a call, usually with Dial from line A to 222 on line B, lets terminal b answer
 * or stay silent, and then moves the simulated clock up to or past one network timer. Time passes
 * only through scheduler.AdvanceBy and helpers such as Settle, so a test can stop just before an
 * expiry and then step across it. The outcome is read from the messages terminals a and b have
 * heard and, in places, from the call lists of their lines. Answers from the called side reuse the
 * call reference of the SETUP last offered to it.
 */
#include <gtest/gtest.h>

#include "exchange_fixture.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;

class NetworkTimers : public ExchangeFixture {
 protected:
  // The expectation is not fatal, so without a SETUP the test is marked failed but goes on with
  // reference 0.
  std::uint16_t OfferedReference() {
    const Heard* setup = b.Last(MT_SETUP);
    EXPECT_NE(setup, nullptr) << "no SETUP offered to line B";
    return setup ? setup->message.crValue : 0;
  }
  // Gives 0 when no cause can be read, so a comparison with a named cause also fails if the
  // message never came.
  std::uint8_t CauseValue(const TestTerminal& terminal, std::uint16_t type) {
    auto cause = CauseOf(terminal.Last(type));
    return cause ? cause->value : 0;
  }
};

TEST_F(NetworkTimers, RepeatsAnUnansweredSetupOnceThenClearsWithNoUserResponding) {
  Dial(a, "222");
  b.TakeTypes();
  // This stops two settle periods short of 4 s and the next advance makes exactly 4 s, which pins
  // the repeat to that short span.
  scheduler.AdvanceBy(4 * kSecond - 2 * SETTLE);
  EXPECT_TRUE(b.TakeTypes().empty());
  scheduler.AdvanceBy(2 * SETTLE);
  EXPECT_EQ(b.TakeTypes(), Types{"SETUP"}) << "T303 repeats the SETUP";
  // The repeat starts a second 4 s wait; when that ends too, the caller is cleared.
  scheduler.AdvanceBy(4 * kSecond);
  EXPECT_EQ(int{CauseValue(a, MT_DISCONNECT)}, int{CAUSE_NO_USER_RESPONDING});
}

TEST_F(NetworkTimers, ClearsWithTheCauseOfATerminalThatRefusedOnceT303Expires) {
  Dial(a, "222");
  // The refusal is remembered, not acted upon, because line B is multipoint and T303 still gives
  // its other terminals time to answer.
  b.SendQ931(WithCause(UserMessage(MT_RELEASE_COMPLETE, OfferedReference(), true), CAUSE_INCOMPATIBLE_DESTINATION));
  Settle();
  EXPECT_EQ(a.Last(MT_DISCONNECT), nullptr) << "another terminal may still answer the broadcast";
  b.TakeTypes();
  scheduler.AdvanceBy(4 * kSecond);
  EXPECT_EQ(int{CauseValue(a, MT_DISCONNECT)}, int{CAUSE_INCOMPATIBLE_DESTINATION});
  EXPECT_TRUE(b.TakeTypes().empty()) << "a refused SETUP is not repeated";
}

TEST_F(NetworkTimers, ClearsACallThatRingsTooLong) {
  Dial(a, "222");
  b.SendQ931(UserMessage(MT_ALERTING, OfferedReference(), true));
  // The wait is measured from ALERTING; the added SETTLE covers the time that message needs to
  // take effect.
  scheduler.AdvanceBy(180 * kSecond + SETTLE);
  // The two sides are told different things: the caller that nobody answered, the ringing terminal
  // that a timer ran out.
  EXPECT_EQ(int{CauseValue(a, MT_DISCONNECT)}, int{CAUSE_NO_ANSWER});
  EXPECT_EQ(int{CauseValue(b, MT_DISCONNECT)}, int{CAUSE_RECOVERY_ON_TIMER_EXPIRY});
}

TEST_F(NetworkTimers, ClearsACallThatProceedsNoFurther) {
  Dial(a, "222");
  b.SendQ931(UserMessage(MT_CALL_PROCEEDING, OfferedReference(), true));
  scheduler.AdvanceBy(10 * kSecond + SETTLE);
  EXPECT_EQ(int{CauseValue(a, MT_DISCONNECT)}, int{CAUSE_NO_USER_RESPONDING});
}

TEST_F(NetworkTimers, ReleasesAfterT305AndGivesUpAfterTwoT308) {
  Dial(a, "222");
  std::uint16_t cr = OfferedReference();
  b.SendQ931(UserMessage(MT_CONNECT, cr, true));
  Settle();
  // B hangs up and the caller leaves its DISCONNECT unanswered, so the timers run out on line A at
  // 30 s, 34 s and 38 s.
  b.SendQ931(WithCause(UserMessage(MT_DISCONNECT, cr, true), CAUSE_NORMAL_CLEARING));
  Settle();
  EXPECT_NE(a.Last(MT_DISCONNECT), nullptr);
  a.TakeTypes();
  scheduler.AdvanceBy(30 * kSecond);
  EXPECT_EQ(a.TakeTypes(), Types{"RELEASE"}) << "T305";
  EXPECT_EQ(int{CauseValue(a, MT_RELEASE)}, 0);
  scheduler.AdvanceBy(4 * kSecond);
  EXPECT_EQ(a.TakeTypes(), Types{"RELEASE"}) << "first T308";
  // The call must outlive the first T308, since the repeated RELEASE still belongs to it; the
  // channel is checked as free once the call is gone.
  EXPECT_FALSE(lineA.Calls().Calls().empty());
  scheduler.AdvanceBy(4 * kSecond);
  EXPECT_TRUE(a.TakeTypes().empty()) << "second T308 ends the call without a message";
  EXPECT_TRUE(lineA.Calls().Calls().empty());
  EXPECT_FALSE(lineA.Calls().ChannelBusy(1));
}

TEST_F(NetworkTimers, KeepsAnActiveCallThroughAShortLinkLoss) {
  Dial(a, "222");
  b.SendQ931(UserMessage(MT_CONNECT, OfferedReference(), true));
  Settle();
  a.TakeTypes();
  b.TakeTypes();
  lineB.Layer1Deactivated();
  // 60 s is within the 90 s of T309, so the call is still there when the link returns.
  scheduler.AdvanceBy(60 * kSecond);
  lineB.Layer1Activated();
  b.Establish();
  Settle();
  const Heard* status = b.Last(MT_STATUS);
  ASSERT_NE(status, nullptr) << "the network reports the call state on the restored link";
  // 10 is the Active state of Q.931.
  EXPECT_EQ(DecodeCallState(status->message.Find(IE_CALL_STATE)->contents), 10);
  // This brings the time since the loss to 120 s, so a T309 left running would have cleared the
  // call at 90 s.
  scheduler.AdvanceBy(60 * kSecond);
  EXPECT_TRUE(a.TakeTypes().empty()) << "the caller noticed nothing";
}

TEST_F(NetworkTimers, ClearsAnActiveCallWhoseLinkStaysDownForT309) {
  Dial(a, "222");
  b.SendQ931(UserMessage(MT_CONNECT, OfferedReference(), true));
  Settle();
  lineB.Layer1Deactivated();
  // No time passes between the loss and this advance, so the two steps together make exactly 90 s.
  scheduler.AdvanceBy(90 * kSecond - SETTLE);
  EXPECT_EQ(a.Last(MT_DISCONNECT), nullptr);
  scheduler.AdvanceBy(SETTLE);
  EXPECT_EQ(int{CauseValue(a, MT_DISCONNECT)}, int{CAUSE_DESTINATION_OUT_OF_ORDER});
  EXPECT_TRUE(lineB.Calls().Calls().empty());
}

TEST_F(NetworkTimers, ReleasesACallBeingSetUpWhenItsLinkFails) {
  Dial(a, "222");
  b.SendQ931(UserMessage(MT_ALERTING, OfferedReference(), true));
  Settle();
  // Unlike an active call, one that is still ringing gets no T309 grace: settling is enough to
  // clear it.
  lineB.Layer1Deactivated();
  Settle();
  EXPECT_EQ(int{CauseValue(a, MT_DISCONNECT)}, int{CAUSE_TEMPORARY_FAILURE});
}

TEST_F(NetworkTimers, AsksTheLineForLayer1WhenACallArrivesOnAnIdleLine) {
  lineB.Layer1Deactivated();
  Dial(a, "222");
  EXPECT_EQ(busB.activationRequests, 1);
  EXPECT_NE(b.Last(MT_SETUP), nullptr) << "the SETUP waits for layer 1 and then goes out";
}

TEST_F(NetworkTimers, OffersACallOnAPointToPointLineOverItsEstablishedLink) {
  // The third field makes the line point-to-point, and its terminal is added on TEI 0, so no TEI
  // has to be requested.
  LinePort& lineC = exchange.AddLine({"C", {"333"}, true, {}, ProtocolVariant::Dss1, {}, {}});
  TestBus busC{scheduler, lineC};
  TestTerminal& c = busC.AddTerminal(0);
  lineC.Layer1Activated();
  Dial(a, "333");
  ASSERT_FALSE(c.frames.empty());
  // The test never calls Establish on this terminal, so the first frame it sees shows who opened
  // the link.
  EXPECT_EQ(c.frames.front().type, FrameType::SABME) << "the network brings the link up first";
  const Heard* setup = c.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr);
  EXPECT_FALSE(setup->broadcast) << "point-to-point SETUP goes in an I frame on TEI 0";
  c.SendQ931(UserMessage(MT_CONNECT, setup->message.crValue, true));
  Settle();
  EXPECT_NE(a.Last(MT_CONNECT), nullptr);
}

TEST_F(NetworkTimers, LetsAPointToPointTerminalWaitForDigitsBeforeItAnswers) {
  LinePort& lineC = exchange.AddLine({"C", {"333"}, true, {}, ProtocolVariant::Dss1, {}, {}});
  TestBus busC{scheduler, lineC};
  TestTerminal& c = busC.AddTerminal(0);
  lineC.Layer1Activated();
  Dial(a, "333");
  std::uint16_t cr = c.Last(MT_SETUP)->message.crValue;
  c.TakeTypes();
  c.SendQ931(UserMessage(MT_SETUP_ACKNOWLEDGE, cr, true));
  Settle();
  EXPECT_TRUE(c.TakeTypes().empty()) << "SETUP ACKNOWLEDGE is a proper answer to a SETUP";
  // 5 s is longer than the 4 s of T303, so a timer still running would have repeated the SETUP
  // here.
  scheduler.AdvanceBy(5 * kSecond);
  EXPECT_TRUE(c.TakeTypes().empty()) << "T303 stopped";
  c.SendQ931(UserMessage(MT_ALERTING, cr, true));
  c.SendQ931(UserMessage(MT_CONNECT, cr, true));
  Settle();
  EXPECT_EQ(c.TakeTypes(), Types{"CONNECT ACKNOWLEDGE"});
  EXPECT_EQ(a.TakeTypes(), (Types{"CALL PROCEEDING", "ALERTING", "CONNECT"}));
}

}  // namespace
}  // namespace sim::network
