/*
 * Plays whole calls through a simulated exchange: terminals on the lines send Q.931 messages by
 * hand, and the tests compare what each side hears back. A test dials, takes the call reference
 * and B channel from the SETUP offered to the called side, answers with that reference, and lets
 * the exchange settle before it checks the outcome. The caller's messages carry its own reference
 * with the flag false; the called side's carry the network's reference with the flag true. Octets
 * pushed into one B channel must come out of the other while the call is connected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange_fixture.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;

TEST_F(ExchangeFixture, CallsAnotherLineAndCarriesDataBothWays) {
  std::uint8_t channelA = Dial(a, "222");
  EXPECT_EQ(a.TakeTypes(), Types{"CALL PROCEEDING"});
  const Heard* setup = b.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr) << "no SETUP offered to line B";
  EXPECT_TRUE(setup->broadcast) << "a multipoint line gets the SETUP as UI on TEI 127";
  ASSERT_NE(setup->message.Find(IE_BEARER_CAPABILITY), nullptr);
  EXPECT_EQ(setup->message.Find(IE_BEARER_CAPABILITY)->contents, (std::vector<std::uint8_t>{0x88, 0x90}));
  auto calling = DecodePartyNumber(setup->message.Find(IE_CALLING_PARTY_NUMBER)->contents);
  EXPECT_EQ(calling->digits, "111") << "a caller naming no number gets the line's first";
  auto channelB = ChannelOf(setup);
  ASSERT_TRUE(channelB && channelB->exclusive);
  std::uint16_t cr = setup->message.crValue;
  EXPECT_FALSE(setup->message.crFlag);
  // Drains the SETUP already examined, so that the next comparison on line B sees the CONNECT
  // ACKNOWLEDGE alone.
  b.TakeTypes();

  b.SendQ931(UserMessage(MT_ALERTING, cr, true));
  Settle();
  EXPECT_EQ(a.TakeTypes(), Types{"ALERTING"});
  b.SendQ931(UserMessage(MT_CONNECT, cr, true));
  Settle();
  EXPECT_EQ(b.TakeTypes(), Types{"CONNECT ACKNOWLEDGE"});
  EXPECT_EQ(a.TakeTypes(), Types{"CONNECT"});

  Push(lineA, channelA, "hello");
  Push(lineB, channelB->selection, "world");
  EXPECT_EQ(Pull(lineB, channelB->selection), "hello");
  EXPECT_EQ(Pull(lineA, channelA), "world");

  // The halves clear separately: the caller gets its RELEASE without waiting for line B, which
  // receives a DISCONNECT of its own and still has to answer it with RELEASE.
  a.SendQ931(WithCause(UserMessage(MT_DISCONNECT, 1, false), CAUSE_NORMAL_CLEARING));
  Settle();
  EXPECT_EQ(a.TakeTypes(), Types{"RELEASE"});
  EXPECT_EQ(b.TakeTypes(), Types{"DISCONNECT"});
  a.SendQ931(UserMessage(MT_RELEASE_COMPLETE, 1, false));
  b.SendQ931(UserMessage(MT_RELEASE, cr, true));
  Settle();
  EXPECT_EQ(b.TakeTypes(), Types{"RELEASE COMPLETE"});
  // A call that reached the null state is dropped once the current event is over, so these lists
  // are meaningful only after Settle.
  EXPECT_TRUE(lineA.Calls().Calls().empty());
  EXPECT_TRUE(lineB.Calls().Calls().empty());
  EXPECT_FALSE(lineA.Calls().ChannelBusy(channelA));
  Push(lineA, channelA, "gone");
  EXPECT_EQ(Pull(lineB, channelB->selection), "") << "a cleared call carries nothing";
}

TEST_F(ExchangeFixture, PassesTheCallersCauseToTheOtherSide) {
  Dial(a, "222");
  std::uint16_t cr = b.Last(MT_SETUP)->message.crValue;
  b.SendQ931(UserMessage(MT_CONNECT, cr, true));
  Settle();
  // The called side clears an answered call here. The cause value must arrive unchanged, while the
  // location must name the remote public network, since the clearing came from beyond the caller's
  // own line.
  b.SendQ931(WithCause(UserMessage(MT_DISCONNECT, cr, true), CAUSE_CALL_REJECTED));
  Settle();
  auto cause = CauseOf(a.Last(MT_DISCONNECT));
  ASSERT_TRUE(cause);
  EXPECT_EQ(int{cause->value}, int{CAUSE_CALL_REJECTED});
  EXPECT_EQ(cause->location, LOCATION_REMOTE_PUBLIC_NETWORK);
}

// One terminal holds both halves of the call, which takes both B channels of the line. The
// reference flag keeps the halves apart: false on the call it placed, true on the one it is
// offered, even should the two values be equal.
TEST_F(ExchangeFixture, CallsItsOwnLineFromOneBChannelToTheOther) {
  std::uint8_t outgoing = Dial(a, "112");
  const Heard* setup = a.Last(MT_SETUP);
  ASSERT_NE(setup, nullptr) << "the calling line is offered its own call";
  std::uint8_t incoming = ChannelOf(setup)->selection;
  EXPECT_NE(outgoing, incoming);
  a.SendQ931(UserMessage(MT_CONNECT, setup->message.crValue, true));
  Settle();
  EXPECT_NE(a.Last(MT_CONNECT), nullptr);
  EXPECT_NE(a.Last(MT_CONNECT_ACKNOWLEDGE), nullptr);
  Push(lineA, outgoing, "ping");
  Push(lineA, incoming, "pong");
  EXPECT_EQ(Pull(lineA, incoming), "ping");
  EXPECT_EQ(Pull(lineA, outgoing), "pong");
}

// Both terminals answer the same broadcast SETUP and so use the same call reference; only their
// data links tell them apart. The one that connects first wins, although the other alerted as
// well.
TEST_F(ExchangeFixture, GivesTheCallToTheFirstTerminalThatConnects) {
  TestTerminal& second = busB.AddTerminal();
  Ready(second);
  Dial(a, "222");
  std::uint16_t cr = b.Last(MT_SETUP)->message.crValue;
  ASSERT_NE(second.Last(MT_SETUP), nullptr);
  b.SendQ931(UserMessage(MT_ALERTING, cr, true));
  second.SendQ931(UserMessage(MT_ALERTING, cr, true));
  Settle();
  b.TakeTypes();
  second.TakeTypes();
  second.SendQ931(UserMessage(MT_CONNECT, cr, true));
  Settle();
  EXPECT_EQ(second.TakeTypes(), Types{"CONNECT ACKNOWLEDGE"});
  auto released = CauseOf(b.Last(MT_RELEASE));
  ASSERT_TRUE(released) << "the terminal that alerted is let go";
  EXPECT_EQ(int{released->value}, int{CAUSE_NON_SELECTED_USER_CLEARING});
  EXPECT_EQ(b.TakeTypes(), Types{"RELEASE"});
  // The loser may have sent its CONNECT before the RELEASE reached it, so a late one must be met
  // with another RELEASE and must not disturb the call already given away.
  b.SendQ931(UserMessage(MT_CONNECT, cr, true));
  Settle();
  auto cause = CauseOf(b.Last(MT_RELEASE));
  ASSERT_TRUE(cause) << "a late CONNECT is refused";
  EXPECT_EQ(int{cause->value}, int{CAUSE_NON_SELECTED_USER_CLEARING});
  // The caller hears one ALERTING though two terminals alerted, and one CONNECT though two tried
  // to connect.
  EXPECT_EQ(a.TakeTypes(), (Types{"CALL PROCEEDING", "ALERTING", "CONNECT"}));
}

// One scripted number, with the exact sequence the caller must hear within the first second after
// dialling.
struct FarEndCase {
  const char* number;
  Types callerHears;
  std::uint8_t cause;  // in the DISCONNECT, 0 for none
};

TEST_F(ExchangeFixture, ScriptedFarEndsBehaveAsConfigured) {
  const std::vector<FarEndCase> cases{
      {"900", {"CALL PROCEEDING", "ALERTING", "CONNECT"}, 0},
      {"901", {"CALL PROCEEDING", "ALERTING", "CONNECT"}, 0},
      {"902", {"CALL PROCEEDING", "ALERTING"}, 0},
      {"903", {"CALL PROCEEDING", "DISCONNECT"}, CAUSE_USER_BUSY},
      {"904", {"CALL PROCEEDING", "DISCONNECT"}, CAUSE_CALL_REJECTED},
      {"905", {"CALL PROCEEDING", "DISCONNECT"}, CAUSE_SWITCHING_EQUIPMENT_CONGESTION},
      {"999", {"CALL PROCEEDING", "DISCONNECT"}, CAUSE_UNALLOCATED_NUMBER},
  };
  std::uint16_t cr = 1;
  for (const auto& c : cases) {
    Dial(a, c.number, cr);
    // Gives the script time to answer or refuse. The number 902 must still be ringing by then, so
    // its row expects neither CONNECT nor DISCONNECT.
    scheduler.AdvanceBy(1 * kSecond);
    auto cause = CauseOf(a.Last(MT_DISCONNECT));
    EXPECT_EQ(a.TakeTypes(), c.callerHears) << "calling " << c.number;
    // A missing DISCONNECT counts as 0, which lets one comparison cover both answered and refused
    // calls.
    EXPECT_EQ(cause ? int{cause->value} : 0, int{c.cause}) << "calling " << c.number;
    // RELEASE ends the call from whichever state the script left it in: connected, ringing, or
    // already disconnected by the network.
    a.SendQ931(UserMessage(MT_RELEASE, cr, false));
    Settle();
    a.TakeTypes();
    ++cr;
  }
  EXPECT_EQ(exchange.FarEndCalls().size(), 0u) << "far ends are dropped when their calls end";
}

TEST_F(ExchangeFixture, EchoFarEndSendsBackWhatItHears) {
  std::uint8_t channel = Dial(a, "900");
  scheduler.AdvanceBy(1 * kSecond);
  Push(lineA, channel, "echo me");
  EXPECT_EQ(Pull(lineA, channel), "echo me");
}

TEST_F(ExchangeFixture, RingNoAnswerClearsAfterTheNoAnswerTime) {
  Dial(a, "902");
  // The extra second is a margin past the no-answer time, so the clearing has surely reached the
  // caller when the cause is read.
  scheduler.AdvanceBy(FarEndScript::NO_ANSWER_TIME + 1 * kSecond);
  auto cause = CauseOf(a.Last(MT_DISCONNECT));
  ASSERT_TRUE(cause);
  EXPECT_EQ(int{cause->value}, int{CAUSE_NO_ANSWER});
}

TEST_F(ExchangeFixture, CarriesAHundredCallsWithDataAndLeavesNothingBehind) {
  for (int i = 0; i < 100; ++i) {
    // Gives references 1 to 100 here. The modulus keeps the value within the seven bits of a
    // one-octet reference and off 0, the global reference, should the loop grow beyond 127 calls.
    auto cr = static_cast<std::uint16_t>(i % 127 + 1);
    std::uint8_t channelA = Dial(a, "222", cr);
    const Heard* setup = b.Last(MT_SETUP);
    ASSERT_NE(setup, nullptr) << "call " << i;
    std::uint16_t crB = setup->message.crValue;
    std::uint8_t channelB = ChannelOf(setup)->selection;
    b.SendQ931(UserMessage(MT_CONNECT, crB, true));
    Settle();
    // The call number makes each payload unique, so octets left over from an earlier call would
    // show; the letter alone repeats after 26 calls. The longest is 7 + 150 = 157 octets, well
    // inside the 256-octet buffer.
    std::string payload = "call " + std::to_string(i) + std::string(150, static_cast<char>('a' + i % 26));
    Push(lineA, channelA, payload);
    Push(lineB, channelB, payload + "!");
    std::vector<std::uint8_t> out(256);
    // ToTerminal fills the full buffer first, then its return value cuts the vector to the octets
    // delivered.
    out.resize(lineB.BChannel(channelB).ToTerminal(out));
    ASSERT_EQ(std::string(out.begin(), out.end()), payload) << "call " << i;
    // The buffer must grow back before the second read: the other direction carries one octet
    // more, and the "!" would not fit in the trimmed vector.
    out.resize(256);
    out.resize(lineA.BChannel(channelA).ToTerminal(out));
    ASSERT_EQ(std::string(out.begin(), out.end()), payload + "!") << "call " << i;
    // Long enough for the links to be polled now and then.
    scheduler.AdvanceBy(3 * kSecond);
    a.SendQ931(WithCause(UserMessage(MT_DISCONNECT, cr, false), CAUSE_NORMAL_CLEARING));
    Settle();
    a.SendQ931(UserMessage(MT_RELEASE_COMPLETE, cr, false));
    b.SendQ931(UserMessage(MT_RELEASE, crB, true));
    Settle();
    ASSERT_NE(b.Last(MT_RELEASE_COMPLETE), nullptr) << "call " << i;
    // Without this, Last could find a SETUP or RELEASE COMPLETE of an earlier call, and the null
    // checks would pass on stale messages.
    a.heard.clear();
    b.heard.clear();
  }
  EXPECT_TRUE(lineA.Calls().Calls().empty());
  EXPECT_TRUE(lineB.Calls().Calls().empty());
  // After 300 or more simulated seconds both links must still be up, with no frame dropped and no
  // error reported under codes A to O. TEI 64 is the lowest of the automatically assigned range.
  for (LinePort* line : {&lineA, &lineB}) {
    EXPECT_EQ(line->DataLinks().DroppedFrames(), 0) << line->Config().name;
    for (char code = 'A'; code <= 'O'; ++code)
      EXPECT_EQ(line->DataLinks().MdlErrors(code), 0) << line->Config().name << " MDL error " << code;
    EXPECT_EQ(line->DataLinks().Link(SAPI_SIGNALLING, 64)->State(), LinkState::MultipleFrameEstablished);
  }
}

}  // namespace
}  // namespace sim::network
