// Far ends: one a test attaches takes a call, answers when told, carries
// octets both ways and clears with its cause, and places calls of its own;
// the scripted ones send progress, answer late, clear after a while and
// echo late.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "manual_far_end.h"
#include "testsupport/hex.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;
using testsupport::Hex;

std::string Text(const std::vector<std::uint8_t>& octets) { return {octets.begin(), octets.end()}; }

// The cause of the last DISCONNECT the terminal heard; -1 for none.
int DisconnectCause(const TestTerminal& terminal) {
  // An empty optional becomes -1, so a missing DISCONNECT shows up as a failed comparison in the
  // test rather than a read of an empty value.
  std::optional<Cause> cause = CauseOf(terminal.Last(MT_DISCONNECT));
  return cause ? cause->value : -1;
}

// Puts a hand-driven far end on 700 for each test. `far` belongs to this derived class and so is
// destroyed before the base fixture; TearDown has to take it off the exchange first, because a
// FarEndCall holds its far end by reference.
class AttachedFarEnd : public ExchangeFixture {
 protected:
  void SetUp() override {
    ExchangeFixture::SetUp();
    exchange.AttachFarEnd("700", far);
  }
  // The detaching test has already freed 700 when this runs, so a second detach of the same number
  // has to be accepted.
  void TearDown() override { exchange.DetachFarEnd("700"); }

  ManualFarEnd far;
};

TEST_F(AttachedFarEnd, TakesACallCarriesOctetsBothWaysAndClearsWithItsCause) {
  std::uint8_t channel = Dial(a, "700");
  ASSERT_NE(channel, 0);
  FarEndCall* call = far.Latest();
  ASSERT_NE(call, nullptr) << "the far end was not offered the call";
  EXPECT_EQ(call->Offer().called.digits, "700");
  EXPECT_EQ(call->Offer().calling.digits, "111") << "the caller's number, given by the network";
  EXPECT_EQ(Hex(call->Offer().bearerCapability), Hex(std::vector<std::uint8_t>{0x88, 0x90}));
  // Ten idle seconds show that this far end neither alerts nor answers by itself. Without that,
  // the ALERTING and CONNECT expected below could not be put down to the two calls the test makes.
  scheduler.AdvanceBy(10 * kSecond);
  EXPECT_EQ(a.TakeTypes(), Types{"CALL PROCEEDING"}) << "the far end waits for the test";

  call->Alert();
  Settle();
  call->Answer();
  Settle();
  EXPECT_EQ(a.TakeTypes(), (Types{"ALERTING", "CONNECT"}));
  EXPECT_EQ(call->GetStage(), FarEndCall::Stage::Active);

  // Octets pushed into the caller's B channel reach the far end through FarEndCall::Deliver and
  // Received; Send takes the opposite way. Both need the call to be Active, hence the stage check
  // before.
  Push(lineA, channel, "ping");
  EXPECT_EQ(Text(far.TakeReceived(*call)), "ping");
  call->Send(std::vector<std::uint8_t>{'p', 'o', 'n', 'g'});
  EXPECT_EQ(Pull(lineA, channel), "pong");

  call->Clear({LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_CALL_REJECTED, {}});
  Settle();
  auto cause = CauseOf(a.Last(MT_DISCONNECT));
  ASSERT_TRUE(cause) << "the caller heard no DISCONNECT";
  EXPECT_EQ(int{cause->value}, int{CAUSE_CALL_REJECTED});
  // From here on the test reads the far end's own record, not `call`: the exchange drops an ended
  // call, and the pointer with it.
  EXPECT_TRUE(far.Calls().empty());
  ASSERT_EQ(far.EndedCalls().size(), 1u);
  EXPECT_EQ(int{far.EndedCalls()[0].cause.value}, int{CAUSE_CALL_REJECTED});
  // The reference is that of the dialled call. The flag is false because the terminal originated
  // it; for a call the network offers, the terminal sends true.
  a.SendQ931(UserMessage(MT_RELEASE, 1, false));
  Settle();
  EXPECT_TRUE(exchange.FarEndCalls().empty()) << "the ended call was kept";
}

TEST_F(AttachedFarEnd, HearsTheCallerClearWithTheCallersCause) {
  Dial(a, "700");
  ASSERT_NE(far.Latest(), nullptr);
  far.Latest()->Answer();
  Settle();
  a.SendQ931(WithCause(UserMessage(MT_DISCONNECT, 1, false), CAUSE_NORMAL_CLEARING));
  Settle();
  ASSERT_EQ(far.EndedCalls().size(), 1u);
  EXPECT_EQ(int{far.EndedCalls()[0].cause.value}, int{CAUSE_NORMAL_CLEARING});
}

TEST_F(AttachedFarEnd, RefusesAtOnceOrAfterRinging) {
  // One that refuses inside the offer: the caller hears it at once.
  struct Refusing : FarEnd {
    // This Clear runs while the call is still being offered, so it becomes the refusal that
    // EndOffer hands back. The caller therefore gets DISCONNECT with no ALERTING before it.
    void Offered(FarEndCall& call) override { call.Clear({LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_USER_BUSY, {}}); }
  } refusing;
  exchange.AttachFarEnd("701", refusing);
  Dial(a, "701", 1);
  EXPECT_EQ(DisconnectCause(a), CAUSE_USER_BUSY);
  EXPECT_EQ(a.TakeTypes(), (Types{"CALL PROCEEDING", "DISCONNECT"}));
  // `refusing` is a local and TearDown detaches only 700, so 701 must be freed before the test
  // returns.
  exchange.DetachFarEnd("701");

  // The first call was never released by the terminal, so the second one takes a call reference of
  // its own.
  Dial(a, "700", 2);
  far.Latest()->Alert();
  Settle();
  far.Latest()->Clear({LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_NO_ANSWER, {}});
  Settle();
  EXPECT_EQ(DisconnectCause(a), CAUSE_NO_ANSWER);
  EXPECT_EQ(a.TakeTypes(), (Types{"CALL PROCEEDING", "ALERTING", "DISCONNECT"}));
}

TEST_F(AttachedFarEnd, DetachingClearsItsCallsAndFreesTheNumber) {
  Dial(a, "700");
  far.Latest()->Answer();
  Settle();
  exchange.DetachFarEnd("700");
  Settle();
  EXPECT_EQ(DisconnectCause(a), CAUSE_NORMAL_CLEARING);
  EXPECT_TRUE(exchange.FarEndCalls().empty());
  a.SendQ931(UserMessage(MT_RELEASE, 1, false));
  Settle();
  // Forgets the DISCONNECT of the first call. If the second dial brought none, DisconnectCause
  // would then give -1 instead of reading the old cause.
  a.heard.clear();
  Dial(a, "700", 2);
  EXPECT_EQ(DisconnectCause(a), CAUSE_UNALLOCATED_NUMBER);
}

TEST_F(AttachedFarEnd, PlacesACallThatALineAnswersCarriesOctetsBothWaysAndClears) {
  const std::vector<std::uint8_t> audio{0x90, 0x90, 0xA3};
  // The roles are turned round: 700 is now the calling number, and line B must see these bearer
  // octets unchanged in its SETUP.
  FarEndCall* call = exchange.Call("700", "222", audio);
  ASSERT_NE(call, nullptr);
  Settle();
  const Heard* setup = b.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr) << "no SETUP offered to line B";
  EXPECT_EQ(Hex(setup->message.Find(IE_BEARER_CAPABILITY)->contents), Hex(audio));
  EXPECT_EQ(DecodePartyNumber(setup->message.Find(IE_CALLING_PARTY_NUMBER)->contents)->digits, "700");
  EXPECT_EQ(DecodePartyNumber(setup->message.Find(IE_CALLED_PARTY_NUMBER)->contents)->digits, "222");
  std::optional<ChannelIdentification> channel = ChannelOf(setup);
  ASSERT_TRUE(channel);
  // The network chose this call reference, so each message line B sends for the call has to repeat
  // it, with the flag set to true.
  const std::uint16_t cr = setup->message.crValue;
  EXPECT_EQ(call->GetStage(), FarEndCall::Stage::Offered);

  b.SendQ931(UserMessage(MT_ALERTING, cr, true));
  Settle();
  EXPECT_EQ(call->GetStage(), FarEndCall::Stage::Alerting);
  // Answer is meant for calls offered to the far end. On a placed call it must leave the stage at
  // Alerting; only line B's CONNECT makes it Active.
  call->Answer();
  Settle();
  EXPECT_EQ(call->GetStage(), FarEndCall::Stage::Alerting) << "the caller cannot answer its own call";
  b.SendQ931(UserMessage(MT_CONNECT, cr, true));
  Settle();
  EXPECT_EQ(call->GetStage(), FarEndCall::Stage::Active);

  Push(lineB, channel->selection, "ping");
  EXPECT_EQ(Text(far.TakeReceived(*call)), "ping");
  call->Send(std::vector<std::uint8_t>{'p', 'o', 'n', 'g'});
  EXPECT_EQ(Pull(lineB, channel->selection), "pong");

  b.TakeTypes();
  // Clear is the one action that also serves a call the far end placed. The ended record keeps the
  // offer, so the called number can still be checked afterwards.
  call->Clear({LOCATION_USER, CAUSE_NORMAL_CLEARING, {}});
  Settle();
  EXPECT_EQ(DisconnectCause(b), CAUSE_NORMAL_CLEARING);
  ASSERT_EQ(far.EndedCalls().size(), 1u);
  EXPECT_EQ(far.EndedCalls()[0].offer.called.digits, "222");
  b.SendQ931(UserMessage(MT_RELEASE, cr, true));
  Settle();
  EXPECT_TRUE(exchange.FarEndCalls().empty()) << "the ended call was kept";
}

TEST_F(AttachedFarEnd, APlacedCallThatFindsNobodyEndsAtOnceWithTheNetworksCause) {
  // Routing fails inside Call itself: the call comes back non-null but already Ended. Its cause is
  // read before Settle, after which the exchange no longer holds the call.
  FarEndCall* call = exchange.Call("700", "999", {0x88, 0x90});
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->GetStage(), FarEndCall::Stage::Ended);
  ASSERT_TRUE(call->EndCause());
  EXPECT_EQ(int{call->EndCause()->value}, int{CAUSE_UNALLOCATED_NUMBER});
  ASSERT_EQ(far.EndedCalls().size(), 1u);
  Settle();
  EXPECT_TRUE(exchange.FarEndCalls().empty());
  // A null result means that the calling number has no far end, unlike the failed call above,
  // which exists and tells its far end why it ended.
  EXPECT_EQ(exchange.Call("799", "222", {0x88, 0x90}), nullptr) << "no far end is on 799";
  EXPECT_EQ(b.Last(MT_SETUP), nullptr);
}

TEST_F(AttachedFarEnd, ACallForLaterGoesOutOnTime) {
  exchange.CallAfter(5 * kSecond, "700", "222", {0x88, 0x90});
  // The two steps stop 100 ms before and 100 ms after the five seconds: 4.9 s, then 5.1 s.
  scheduler.AdvanceBy(4900 * kMillisecond);
  EXPECT_EQ(b.Last(MT_SETUP), nullptr) << "called early";
  scheduler.AdvanceBy(200 * kMillisecond);
  EXPECT_NE(b.Last(MT_SETUP), nullptr);
}

TEST_F(ExchangeFixture, ScriptedFarEndsSendProgressAnswerLateAndClearAfterAWhile) {
  FarEndScript script;
  script.kind = FarEndScript::Kind::AnswerAndHold;
  // Each entry gives a PROGRESS message of its own, so two entries bring two of them ahead of the
  // ALERTING.
  script.progress = {PROGRESS_IN_BAND_INFORMATION, 2};
  script.answerDelay = 3 * kSecond;
  script.clearAfter = 10 * kSecond;
  script.clearCause = CAUSE_NORMAL_UNSPECIFIED;
  exchange.AddFarEnd("910", script);
  Dial(a, "910");
  a.TakeTypes();
  scheduler.AdvanceBy(FarEndScript::ALERT_DELAY);
  EXPECT_EQ(a.TakeTypes(), (Types{"PROGRESS", "PROGRESS", "ALERTING"}));
  // Times count from the alerting. The answer is due at 3.0 s and checked at 2.9 and 3.1 s; the
  // clearing is due ten seconds after the answer, at 13.0 s, and checked at 12.9 and 13.2 s.
  scheduler.AdvanceBy(2900 * kMillisecond);
  EXPECT_TRUE(a.TakeTypes().empty()) << "answered before its delay";
  scheduler.AdvanceBy(200 * kMillisecond);
  EXPECT_EQ(a.TakeTypes(), Types{"CONNECT"});
  scheduler.AdvanceBy(9800 * kMillisecond);
  EXPECT_TRUE(a.TakeTypes().empty()) << "cleared before its time";
  scheduler.AdvanceBy(300 * kMillisecond);
  EXPECT_EQ(DisconnectCause(a), CAUSE_NORMAL_UNSPECIFIED);
  EXPECT_EQ(a.TakeTypes(), Types{"DISCONNECT"});
}

TEST_F(ExchangeFixture, AScriptedEchoSendsBackItsOctetsLate) {
  FarEndScript script;
  script.echoDelay = 40 * kMillisecond;
  exchange.AddFarEnd("911", script);
  std::uint8_t channel = Dial(a, "911");
  // Gives the scripted far end time to answer, since octets only pass on an answered call.
  scheduler.AdvanceBy(1 * kSecond);
  Push(lineA, channel, "late");
  // The 40 ms echo is looked for at 39 ms and again at 41 ms after the push.
  scheduler.AdvanceBy(39 * kMillisecond);
  EXPECT_EQ(Pull(lineA, channel), "") << "echoed early";
  scheduler.AdvanceBy(2 * kMillisecond);
  EXPECT_EQ(Pull(lineA, channel), "late");
}

}  // namespace
}  // namespace sim::network
