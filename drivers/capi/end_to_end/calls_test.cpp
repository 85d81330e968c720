// Calls end to end: CAPI applications through capi2032, the driver, the
// simulated board and the simulated exchange on the virtual clock, each run's
// capture read back by tshark.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "end_to_end_support.h"
#include "network/misbehaviour.h"
#include "network/scripted_far_end.h"
#include "ntctl/clock.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"
#include "testsupport/row_name.h"

namespace {

using namespace endtoend;
using testsupport::CapiBytes;
using testsupport::CapiWord;
using testsupport::CapiDword;
using testsupport::PartyNumber;

// Listen takes this as its info mask. With no other bit set, displays, causes and progress
// elements bring no INFO_IND, so the first one the Charge tests read has to be about a charge.
constexpr std::uint32_t INFO_MASK_CHARGING = 1u << 6;

// Follows one call from CONNECT_REQ to the end and then compares every layer 3 message in both
// directions. Because the lists are compared whole, an added message fails the test just as a lost
// one does.
TEST_F(EndToEndCalls, OutgoingCallConnectsWithoutConnectAcknowledge) {
  BootedMachine machine;
  AddFarEnd(machine, {.kind = Kind::AnswerAndHold});
  {
    // The block ends the application before the capture is judged, so whatever its going away puts
    // on the line belongs to what is checked.
    Caller app("caller");
    ASSERT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0);
    app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
    app.Disconnect();
    app.Expect(CAPI_DISCONNECT_IND, OWN_CLEARING);
  }
  ExpectSoundCapture(machine);
  std::vector<Row> setup = machine.Capture().Fields(
      {"q931.information_transfer_capability", "q931.transfer_mode",
       "q931.information_transfer_rate", "q931.channel.exclusive", "q931.channel.selection",
       "q931.called_party_number.digits"},
      "q931.message_type == 0x05");
  // Has to be an ASSERT: the next check indexes the first row, which an empty result does not
  // have.
  ASSERT_EQ(setup.size(), 1u);
  // Speech, circuit mode, 64 kbit/s; any B channel, preferred.
  EXPECT_EQ(setup[0], (Row{"0x00", "0x00", "0x10", "0", "0x03", FAR_NUMBER}));
  EXPECT_EQ(Frames(machine, "q931.message_type == 0x05 && q931.sending_complete"), 1u) << "no sending complete";
  const std::vector<Seen> seen = Layer3(machine);
  // Out go SETUP, DISCONNECT and RELEASE COMPLETE; in come CALL PROCEEDING, ALERTING, CONNECT and
  // RELEASE. A CONNECT ACKNOWLEDGE would appear as 0x0f in the first list, and its absence is what
  // the test is named for.
  EXPECT_EQ(Types(seen, "out"), (std::vector<std::string>{"0x05", "0x45", "0x5a"}));
  EXPECT_EQ(Types(seen, "in"), (std::vector<std::string>{"0x02", "0x01", "0x07", "0x4d"}));
}

// Overlap sending splits a number the SETUP cannot hold: the first 20 digits go out in the SETUP
// and the last four, "8901", in an INFORMATION. NumberLength is hexadecimal, 0x18 being the 24
// digits of the number.
TEST_F(EndToEndCalls, CalledNumberBeyondTheSetupFollowsInInformation) {
  const std::string number = "300123456789012345678901";  // 24 digits, 25 octets with the type
  BootedMachine machine({.overrides = testsupport::LineEntries(1, {OWN_NUMBER},
                                                                "\"OverlapSending\"=dword:00000001\r\n"
                                                                "\"NumberLength\"=dword:00000018\r\n")});
  // The far end is registered under all 24 digits, not just the 20 of the SETUP, so the digits of
  // the INFORMATION are part of the number being called.
  machine.InSimulation([&] { machine.Exchange().AddFarEnd(number, {.kind = Kind::AnswerAndHold}); });
  {
    Caller app("caller");
    ASSERT_EQ(app.Connect(PartyNumber(number)), 0);
    app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
    app.Disconnect();
    app.Expect(CAPI_DISCONNECT_IND, OWN_CLEARING);
  }
  ExpectSoundCapture(machine);
  // Direction 1 selects what the line sends, and the second condition leaves out messages that
  // carry no called digits.
  std::vector<Row> sent = machine.Capture().Fields({"q931.message_type", "q931.called_party_number.digits"},
                                                   "frame.packet_flags_direction == 1 && q931.called_party_number.digits");
  EXPECT_EQ(sent, (std::vector<Row>{{"0x05", number.substr(0, 20)}, {"0x7b", number.substr(20)}}));
  // Sending complete belongs to the message that ends the number. That is the INFORMATION here,
  // while in the plain outgoing call the SETUP already holds the whole number and carries it
  // itself.
  EXPECT_EQ(Frames(machine, "q931.message_type == 0x05 && q931.sending_complete"), 0u);
  EXPECT_EQ(Frames(machine, "q931.message_type == 0x7b && q931.sending_complete"), 1u);
  EXPECT_EQ(Frames(machine, "q931.message_type == 0x0d"), 1u) << "no SETUP ACKNOWLEDGE";
}

struct ClearingCase {
  std::string name;
  sim::network::FarEndScript script;
  // When false, the script itself has to bring the call to an end, as the test then only waits for
  // the DISCONNECT_IND.
  bool applicationClears;
  // A cause from the network arrives as 0x3400 with the cause in the low byte: 16 gives 0x3410, 17
  // gives 0x3411 and 21 gives 0x3415. A call the application clears itself ends with OWN_CLEARING
  // instead.
  std::uint16_t reason;
};

class Clearing : public EndToEndCalls, public ::testing::WithParamInterface<ClearingCase> {};

TEST_P(Clearing, TellsTheApplicationWhy) {
  const ClearingCase& c = GetParam();
  BootedMachine machine;
  AddFarEnd(machine, c.script);
  {
    Caller app("caller");
    ASSERT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0);
    // Only an answering far end produces this indication, and it is queued ahead of the
    // DISCONNECT_IND, so it is read first.
    if (c.script.kind == Kind::AnswerAndHold) app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
    if (c.applicationClears) {
      // A ringing far end gives no indication to wait for here, so a fixed 300 ms lets the call
      // get under way before the application clears it.
      machine.Run(300 * MS);
      app.Disconnect();
    }
    app.Expect(CAPI_DISCONNECT_IND, c.reason, 10 * SECOND);
    // The call must end with one DISCONNECT_IND; a second one or any late message would show in
    // this pause.
    app.ExpectSilence(200 * MS);
  }
  ExpectSoundCapture(machine);
}

// The first three rows are cleared by the far end and carry its cause. The last two are cleared by
// the application, once before and once after the answer, and must report the same reason although
// layer 3 is in a different state.
INSTANTIATE_TEST_SUITE_P(
    EitherSide, Clearing,
    ::testing::Values(
        ClearingCase{"NetworkClearsAnAnsweredCall",
                     {.kind = Kind::AnswerAndHold, .clearAfter = 1 * sim::kSecond, .clearCause = 16},
                     false, 0x3400 | 16},
        ClearingCase{"NetworkReportsBusy", {.kind = Kind::Busy}, false, 0x3400 | 17},
        ClearingCase{"NetworkRejects", {.kind = Kind::Reject, .cause = 21}, false, 0x3400 | 21},
        ClearingCase{"ApplicationGivesUpWhileRinging", {.kind = Kind::RingNoAnswer}, true, OWN_CLEARING},
        ClearingCase{"ApplicationClearsAnAnsweredCall", {.kind = Kind::AnswerAndHold}, true, OWN_CLEARING}),
    testsupport::RowName());

// Two ignored SETUPs are armed, one for the first SETUP and one for its repeat. With a single one
// the repeat would get through and the far end would answer. The two timer runs add up to 8 s,
// inside the 10 s allowed for the DISCONNECT_IND.
TEST_F(EndToEndCalls, IgnoredSetupIsRepeatedThenGivenUp) {
  BootedMachine machine;
  AddFarEnd(machine, {.kind = Kind::AnswerAndHold});
  machine.InSimulation([&] {
    machine.Line(1).Calls().Arm({sim::network::Misbehaviour::IgnoreSetup});
    machine.Line(1).Calls().Arm({sim::network::Misbehaviour::IgnoreSetup});
  });
  {
    Caller app("caller");
    ASSERT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0);
    // T303 runs out twice, 4 s each.
    app.Expect(CAPI_DISCONNECT_IND, CAPI_REASON_L3_FAILURE, 10 * SECOND);
  }
  ExpectSoundCapture(machine);
  // Each entry is the type, a space and the cause, so a SETUP, which has no cause, keeps its
  // trailing space. The last entry is the RELEASE COMPLETE with cause 102, recovery on timer
  // expiry.
  EXPECT_EQ(SentByTheLine(machine), (std::vector<std::string>{"0x05 ", "0x05 ", "0x5a 102"}));
}

// Four calls are kept waiting for an answer that does not come, so a fifth finds no call record.
// Both refusals are given in the CONNECT_CONF, and the refused application must not hear of a call
// afterwards.
TEST_F(EndToEndCalls, ConnectReqBeyondTheCallRecordsOrToAnAbsentControllerIsRefused) {
  BootedMachine machine;
  AddFarEnd(machine, {.kind = Kind::AnswerAndHold});
  machine.InSimulation([&] {
    // Every SETUP and its repeat go unanswered, so the four calls hold their records.
    for (int i = 0; i < 8; ++i) machine.Line(1).Calls().Arm({sim::network::Misbehaviour::IgnoreSetup});
  });
  {
    std::vector<std::unique_ptr<Caller>> callers;
    for (const char* name : {"first", "second", "third", "fourth"}) {
      callers.push_back(std::make_unique<Caller>(name));
      EXPECT_EQ(callers.back()->Connect(PartyNumber(FAR_NUMBER)), 0) << name;
    }
    Caller fifth("fifth");
    EXPECT_EQ(fifth.Connect(PartyNumber(FAR_NUMBER)), CAPI_OUT_OF_PLCI);
    // The four records are still taken at this point, so getting the identifier error rather than
    // CAPI_OUT_OF_PLCI shows that the controller is judged first.
    EXPECT_EQ(fifth.Connect(PartyNumber(FAR_NUMBER), CIP_SPEECH, 2), CAPI_ILLEGAL_IDENTIFIER);
    // The calls started together and give up after about 8 s, so the first wait takes nearly all
    // the time and the others find their indication almost at once.
    for (auto& caller : callers) caller->Expect(CAPI_DISCONNECT_IND, CAPI_REASON_L3_FAILURE, 10 * SECOND);
    fifth.ExpectSilence(200 * MS);
  }
  ExpectSoundCapture(machine);
}

TEST_F(EndToEndCalls, ConnectReqBeyondTheEightPlcisIsRefused) {
  BootedMachine machine;
  AddFarEnd(machine, {.kind = Kind::Reject, .cause = 21});
  {
    // Each call is refused by the far end and released by layer 3, so the
    // call records are free again; its PLCI stays taken until the
    // application answers the DISCONNECT_IND, which it reads only at the end.
    // Eight PLCI records and their queued messages need a larger heap.
    Caller app("caller", 8192);
    for (std::uint16_t number = 1; number <= 9; ++number) {
      // Put is used because Connect also reads the confirmation, and this test must leave its
      // queue unread until all nine requests are out.
      app.Put(testsupport::CapiMessage(CAPI_CONNECT_REQ, number)
                  .Dword(1)
                  .Word(CIP_SPEECH)
                  .Struct(PartyNumber(FAR_NUMBER))
                  .Empty(8));
      // One second lets the far end reject the call and layer 3 release it before the next
      // request. Without it the call records could run out first and the refusal would come too
      // early.
      machine.Run(1 * SECOND);
    }
    std::vector<std::uint16_t> infos;
    // The queue holds the confirmation of call 1, its DISCONNECT_IND, the confirmation of call 2
    // and so on. Collect returns everything up to and including the next confirmation, so each
    // round after the first also takes the DISCONNECT_IND of the call before.
    for (int i = 0; i < 9; ++i) {
      const std::vector<CapiBytes> taken = app.Collect(CAPI_CONNECT_CONF, 1 * SECOND);
      // A confirmation that did not come is skipped, since back() needs an element; the list is
      // then too short and the comparison below fails.
      if (!taken.empty()) infos.push_back(CapiWord(taken.back(), 12));
    }
    EXPECT_EQ(infos, (std::vector<std::uint16_t>{0, 0, 0, 0, 0, 0, 0, 0, CAPI_OUT_OF_PLCI}));
    app.ExpectSilence(100 * MS);
    EXPECT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0) << "the answered DISCONNECT_INDs gave the PLCIs back";
    app.Expect(CAPI_DISCONNECT_IND, 0x3400 | 21, 3 * SECOND);
  }
  ExpectSoundCapture(machine);
  // Eight accepted calls and the one made after the PLCIs came back; the refused request sent no
  // SETUP.
  EXPECT_EQ(Frames(machine, "q931.message_type == 0x05"), 9u);
}

// One incoming call goes to three listening applications under the same PLCI. The first to accept
// gets it, the others are told that it was taken, and only the winner follows it to the end.
TEST_F(EndToEndCalls, IncomingCallIsOfferedToEveryListenerWithOnePlci) {
  BootedMachine machine;
  {
    Caller caller("caller");
    std::vector<std::unique_ptr<Caller>> listeners;
    for (const char* name : {"first", "second", "third"}) {
      listeners.push_back(std::make_unique<Caller>(name));
      listeners.back()->Listen(1u << CIP_TELEPHONY);
    }
    ASSERT_EQ(caller.Connect(PartyNumber(OWN_NUMBER), CIP_TELEPHONY), 0);
    for (auto& listener : listeners) {
      std::optional<CapiBytes> ind = listener->Next(CAPI_CONNECT_IND, 3 * SECOND);
      ASSERT_TRUE(ind);
      EXPECT_EQ(CapiWord(*ind, 12), CIP_TELEPHONY);
      // Comparing with the first listener also works in the first round, where it compares the
      // value with itself.
      EXPECT_EQ(listener->plci, listeners[0]->plci) << "the PLCI is shared";
    }
    // The middle one answers, so the winner is neither the first nor the last to have been offered
    // the call.
    listeners[1]->Answer();
    listeners[1]->Next(CAPI_CONNECT_ACTIVE_IND, 3 * SECOND);
    caller.Next(CAPI_CONNECT_ACTIVE_IND, 3 * SECOND);
    listeners[0]->Expect(CAPI_DISCONNECT_IND, CAPI_REASON_CALL_TAKEN);
    listeners[2]->Expect(CAPI_DISCONNECT_IND, CAPI_REASON_CALL_TAKEN);
    caller.Disconnect();
    caller.Expect(CAPI_DISCONNECT_IND, OWN_CLEARING);
    // The winner did not clear the call itself, so it gets the network's cause 16, normal
    // clearing, while the caller above gets its own clearing.
    listeners[1]->Expect(CAPI_DISCONNECT_IND, 0x3400 | 16, 3 * SECOND);
  }
  ExpectSoundCapture(machine);
  std::vector<Row> setups = machine.Capture().Fields(
      {"frame.packet_flags_direction", "q931.information_transfer_capability"}, "q931.message_type == 0x05");
  // The line calls itself, so the capture holds the caller's SETUP first and the network's offer
  // second. Three listeners add no further SETUP.
  ASSERT_EQ(setups.size(), 2u);
  EXPECT_EQ(setups[1], (Row{FROM_NETWORK, "0x00"})) << "the offered SETUP carries speech";
}

TEST_F(EndToEndCalls, CallToTheOwnNumberConnectsBothSides) {
  BootedMachine machine;
  {
    Caller caller("b1");
    Caller callee("b2");
    ASSERT_TRUE(OfferOwnCall(caller, callee));
    callee.Answer();
    callee.Next(CAPI_CONNECT_ACTIVE_IND, 3 * SECOND);
    caller.Next(CAPI_CONNECT_ACTIVE_IND, 3 * SECOND);
    // The two ends are separate calls to the driver, each with its own PLCI, unlike the listeners
    // above, who share the PLCI of one offer.
    EXPECT_NE(caller.plci, callee.plci);
    callee.Disconnect();
    callee.Expect(CAPI_DISCONNECT_IND, OWN_CLEARING);
    caller.Expect(CAPI_DISCONNECT_IND, 0x3400 | 16, 3 * SECOND);
  }
  ExpectSoundCapture(machine);
}

struct MisbehaviourCase {
  std::string name;
  // Names the misbehaviour, the message type it applies to and, for the wrong lengths, the element
  // concerned.
  sim::network::ArmedMisbehaviour armed;
  std::vector<std::string> sent;  // by the line, "type cause"
  std::uint16_t reason;           // of the caller's DISCONNECT_IND
};

class NetworkMisbehaviour : public EndToEndCalls, public ::testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(NetworkMisbehaviour, IsAnsweredAsTheProtocolAsks) {
  const MisbehaviourCase& c = GetParam();
  BootedMachine machine;
  // Calls that survive the misbehaviour need an end of their own: the far end clears them after a
  // second, which gives the rows that finish with RELEASE and cause 16.
  AddFarEnd(machine, {.kind = Kind::AnswerAndHold, .clearAfter = 1 * sim::kSecond});
  // Has to be armed before the call starts, since the first answer to the SETUP may already be the
  // message to spoil.
  machine.InSimulation([&] { machine.Line(1).Calls().Arm(c.armed); });
  {
    Caller app("caller");
    ASSERT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0);
    // Some rows fail before the answer and others reach it, so Until is used to pass over a
    // CONNECT_ACTIVE_IND that may or may not come first.
    std::optional<CapiBytes> end = app.Until(CAPI_DISCONNECT_IND, 15 * SECOND);
    ASSERT_TRUE(end);
    EXPECT_EQ(CapiWord(*end, 12), c.reason);
  }
  ExpectSoundCapture(machine);
  EXPECT_EQ(SentByTheLine(machine), c.sent);
}

using sim::network::Misbehaviour;
// In the sent lists 0x7d is STATUS, 0x5a RELEASE COMPLETE and 0x4d RELEASE. A row ending with 101
// lost the call, one ending with 16 kept it until the far end cleared. The CONNECT row shows that
// a STATUS with 96 need not end the call. In the unknown reference row the 0x5a with 81 answers
// the stray reference, not the call itself.
INSTANTIATE_TEST_SUITE_P(
    OnAnOutgoingCall, NetworkMisbehaviour,
    ::testing::Values(
        // The first answer without a channel is ignored with STATUS 96, and so is the ALERTING that
        // follows it, which names none either; the network, told of U1, clears with 101.
        MisbehaviourCase{"CallProceedingWithoutChannel",
                         {Misbehaviour::NoChannelIdentification, sim::network::MT_CALL_PROCEEDING},
                         {"0x05 ", "0x7d 96", "0x7d 96", "0x5a 101"}, 0x3400 | 101},
        MisbehaviourCase{"CallProceedingForAnyChannel",
                         {Misbehaviour::AnyChannel, sim::network::MT_CALL_PROCEEDING},
                         {"0x05 ", "0x7d 96", "0x7d 96", "0x5a 101"}, 0x3400 | 101},
        MisbehaviourCase{"CallProceedingOnAnUnknownReference",
                         {Misbehaviour::UnknownCallReference, sim::network::MT_CALL_PROCEEDING},
                         {"0x05 ", "0x5a 81", "0x7d 96", "0x5a 101"}, 0x3400 | 101},
        // The channel is known from the CALL PROCEEDING: the optional element's length is let pass.
        MisbehaviourCase{"AlertingWithATooLongChannel",
                         {Misbehaviour::ElementTooLong, sim::network::MT_ALERTING, 0x18},
                         {"0x05 ", "0x4d 16"}, 0x3400 | 16},
        MisbehaviourCase{"AlertingWithATooShortChannel",
                         {Misbehaviour::ElementTooShort, sim::network::MT_ALERTING, 0x18},
                         {"0x05 ", "0x4d 16"}, 0x3400 | 16},
        MisbehaviourCase{"ConnectWithAnUnknownMandatoryElement",
                         {Misbehaviour::UnknownMandatoryElement, sim::network::MT_CONNECT},
                         {"0x05 ", "0x7d 96", "0x4d 16"}, 0x3400 | 16}),
    testsupport::RowName());

struct RefusedSetupCase {
  std::string name;
  sim::network::ArmedMisbehaviour armed;
  std::string refusal;  // the line's answer to the SETUP, "type cause"
};

class RefusedSetup : public EndToEndCalls, public ::testing::WithParamInterface<RefusedSetupCase> {};

// The line calls itself and the network's SETUP towards it is spoiled. Layer 3 has to refuse it
// alone, so the listening application must hear nothing, although its mask matches the call.
TEST_P(RefusedSetup, NeverReachesTheListener) {
  BootedMachine machine;
  machine.InSimulation([&] { machine.Line(1).Calls().Arm(GetParam().armed); });
  {
    Caller caller("b1");
    Caller callee("b2");
    callee.Listen(1u << CIP_SPEECH);
    ASSERT_EQ(caller.Connect(PartyNumber(OWN_NUMBER)), 0);
    // Only the end of the call matters here, so the reason is not compared.
    EXPECT_TRUE(caller.Until(CAPI_DISCONNECT_IND, 15 * SECOND));
    callee.ExpectSilence(200 * MS);
  }
  ExpectSoundCapture(machine);
  std::vector<std::string> sent = SentByTheLine(machine);
  // Caller and callee share the line: the first message is the caller's own SETUP and the second
  // the refusal. Later messages belong to the caller's clearing and are left open.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[1], GetParam().refusal) << ::testing::PrintToString(sent);
}

// A missing channel is a missing mandatory element, cause 96, while a SETUP that leaves the
// channel open gets 95. In a CALL PROCEEDING both faults are answered alike, by a STATUS with 96.
INSTANTIATE_TEST_SUITE_P(
    OnAnIncomingCall, RefusedSetup,
    ::testing::Values(
        RefusedSetupCase{"WithoutChannel", {Misbehaviour::NoChannelIdentification, sim::network::MT_SETUP}, "0x5a 96"},
        RefusedSetupCase{"ForAnyChannel", {Misbehaviour::AnyChannel, sim::network::MT_SETUP}, "0x5a 95"}),
    testsupport::RowName());

TEST_F(EndToEndCalls, RestartOfTheInterfaceReleasesTheCall) {
  BootedMachine machine;
  AddFarEnd(machine, {.kind = Kind::AnswerAndHold});
  {
    Caller app("caller");
    ASSERT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0);
    app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
    // The restart is sent inside the simulation, and only once the call is active: by then the
    // line has its TEI, and at(0) would throw if none were assigned.
    machine.InSimulation([&] {
      sim::network::LinePort& line = machine.Line(1);
      line.Calls().SendRestart(line.DataLinks().Tei().Assigned().at(0), 0);
    });
    app.Expect(CAPI_DISCONNECT_IND, CAPI_REASON_L3_FAILURE);
  }
  ExpectSoundCapture(machine);
  std::vector<std::string> sent = SentByTheLine(machine);
  // The line answers with RESTART ACKNOWLEDGE, 0x4e, and sends no clearing message for the call,
  // which is why the application hears a layer 3 failure and no network cause.
  EXPECT_EQ(sent, (std::vector<std::string>{"0x05 ", "0x4e "}));
}

TEST_F(EndToEndCalls, EveryListenerRejectingGivesUserBusy) {
  BootedMachine machine;
  {
    Caller caller("caller");
    std::vector<std::unique_ptr<Caller>> listeners;
    for (const char* name : {"first", "second", "third"}) {
      listeners.push_back(std::make_unique<Caller>(name));
      listeners.back()->Listen(1u << CIP_SPEECH);
    }
    ASSERT_EQ(caller.Connect(PartyNumber(OWN_NUMBER)), 0);
    // All three must hold the offer before the first rejects, or the reasons expected below would
    // depend on who had already been offered the call.
    for (auto& listener : listeners) listener->Next(CAPI_CONNECT_IND, 3 * SECOND);
    // While others still hold the offer, a rejecting application hears its
    // own cause; the last one's reject releases the call, and the offer it
    // still held ends with the call's cause, normal clearing.
    const std::uint16_t reasons[] = {0x3400 | 17, 0x3400 | 17, 0x3400 | 16};
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      // Reject value 3 is user busy in CAPI, which becomes cause 17 on the line.
      listeners[i]->Answer(3);
      listeners[i]->Expect(CAPI_DISCONNECT_IND, reasons[i]);
    }
    caller.Expect(CAPI_DISCONNECT_IND, 0x3400 | 17, 5 * SECOND);
  }
  ExpectSoundCapture(machine);
  // The callee's one refusal, then the caller's RELEASE.
  EXPECT_EQ(SentByTheLine(machine), (std::vector<std::string>{"0x05 ", "0x5a 17", "0x4d 16"}));
}

// With its type octet the number takes 300 octets, more than the one-octet length of a CAPI struct
// can tell, so it comes in the long form with a length word. Overlap sending is off here, so the
// digits after the twentieth are dropped and no INFORMATION follows.
TEST_F(EndToEndCalls, LongFormCalledNumberIsCutToWhatTheSetupHolds) {
  BootedMachine machine;
  const std::string digits(299, '3');
  // Registered under the 20 digits that are left, as these are all the exchange gets to see.
  machine.InSimulation([&] { machine.Exchange().AddFarEnd(digits.substr(0, 20), {.kind = Kind::AnswerAndHold}); });
  {
    Caller app("caller");
    ASSERT_EQ(app.Connect(PartyNumber(digits)), 0);
    app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
    app.Disconnect();
    app.Expect(CAPI_DISCONNECT_IND, OWN_CLEARING);
  }
  ExpectSoundCapture(machine);
  std::vector<Row> setup =
      machine.Capture().Fields({"q931.called_party_number.digits"}, "q931.message_type == 0x05");
  // Comparing the whole list checks the digits and also that there was just one SETUP.
  EXPECT_EQ(setup, (std::vector<Row>{{digits.substr(0, 20)}}));
}

struct ChargeCase {
  std::string name;
  sim::network::CallInformation information;
  std::uint32_t units;
  // Decides on which side of the CONNECT_ACTIVE_IND the test looks for the INFO_IND.
  bool inTheConnect;  // else in an INFORMATION after it
};

sim::network::CallInformation ConnectDisplay(const std::string& text) {
  sim::network::CallInformation information;
  information.connectDisplay = text;
  return information;
}

sim::network::CallInformation Codeset5Units(std::uint32_t units) {
  sim::network::CallInformation information;
  information.charging = sim::network::ChargingForm::Codeset5;
  information.unitsPerInterval = units;
  return information;
}

class Charge : public EndToEndCalls, public ::testing::WithParamInterface<ChargeCase> {};

TEST_P(Charge, BecomesChargeUnits) {
  BootedMachine machine;
  sim::network::FarEndScript script{.kind = Kind::AnswerAndHold};
  script.information = GetParam().information;
  AddFarEnd(machine, script);
  {
    Caller app("caller");
    app.Listen(0, INFO_MASK_CHARGING);
    ASSERT_EQ(app.Connect(PartyNumber(FAR_NUMBER)), 0);
    // The indications are read in the order they are queued: a charge in the CONNECT comes before
    // the call is active, one in a later INFORMATION after it.
    if (!GetParam().inTheConnect) app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
    std::optional<CapiBytes> info = app.Next(CAPI_INFO_IND, 5 * SECOND);
    ASSERT_TRUE(info);
    // Info number 0x4000 is the charge in units, whatever form the network told it in.
    EXPECT_EQ(CapiWord(*info, 12), 0x4000);
    // 8 octets of header, 4 of PLCI, 2 of info number, 1 of struct length and 4 of units make 19.
    // It is an ASSERT because the checks below read up to the last of them.
    ASSERT_EQ(info->size(), 19u);
    EXPECT_EQ((*info)[14], 4) << "a struct of one dword";
    EXPECT_EQ(CapiDword(*info, 15), GetParam().units);
    if (GetParam().inTheConnect) app.Next(CAPI_CONNECT_ACTIVE_IND, 5 * SECOND);
    app.Disconnect();
    // The end of the call may bring its last charge first.
    std::optional<CapiBytes> end = app.Until(CAPI_DISCONNECT_IND, 2 * SECOND);
    ASSERT_TRUE(end);
    EXPECT_EQ(CapiWord(*end, 12), OWN_CLEARING);
  }
  ExpectSoundCapture(machine);
}

// The texts are amounts and have to be converted: "DM 2.40" as 20 units means 0.12 a unit, and
// "FR. 1.20" as 120 means 0.01 a unit. The codeset 5 element already counts units, so its 5
// arrives unchanged.
INSTANTIATE_TEST_SUITE_P(OfAnAnsweredCall, Charge,
                         ::testing::Values(ChargeCase{"Marks", ConnectDisplay("DM 2.40"), 20, true},
                                           ChargeCase{"Francs", ConnectDisplay("FR. 1.20"), 120, true},
                                           ChargeCase{"Codeset5Element", Codeset5Units(5), 5, false}),
                         testsupport::RowName());

}  // namespace
