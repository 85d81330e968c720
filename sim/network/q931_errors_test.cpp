/*
 * Sends faulty, unexpected or clearing messages from a terminal to the simulated network and
 * checks what comes back. A test usually brings the line into a state, sends one message through
 * AnswerTo and compares the type, cause, reference and flag of the answer. The terminal's heard
 * list is shared by these steps, so whatever earlier traffic left there must be cleared before the
 * next answer is counted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "testsupport/hex.h"

namespace sim::network {
namespace {

using namespace sim::network::testing;

class ErrorAnswers : public ExchangeFixture {
 protected:
  // Sends `message` from terminal a and returns the one message it gets back.
  Heard AnswerTo(const Q931Message& message) {
    a.SendQ931(message);
    Settle();
    // Counts everything in the list, so it must be empty beforehand. EXPECT is used since ASSERT
    // cannot stand in a function that returns a value.
    EXPECT_EQ(a.heard.size(), 1u) << "expected exactly one answer to " << MessageTypeName(message.type);
    // Silence yields an empty Heard, so that the caller can go on to its own checks instead of
    // reading from an empty list.
    Heard answer = a.heard.empty() ? Heard{} : a.heard.back();
    a.heard.clear();
    return answer;
  }
  void ExpectCause(const Heard& heard, std::uint16_t type, std::uint8_t value, const std::string& what) {
    // Compares names instead of numbers to make a failure readable.
    EXPECT_EQ(MessageTypeName(heard.message.type), MessageTypeName(type)) << what;
    auto cause = CauseOf(&heard);
    ASSERT_TRUE(cause) << what << ": no cause";
    // Widened to int because gtest prints an 8-bit value as a character.
    EXPECT_EQ(int{cause->value}, int{value}) << what;
  }
  // Terminal a calls the holding far end and waits until the call is active.
  void ActiveCall(std::uint16_t cr) {
    Dial(a, "901", cr);
    // Gives the far end time to answer; the messages of the call setup are then dropped, so that
    // AnswerTo counts only what follows.
    scheduler.AdvanceBy(1 * kSecond);
    a.heard.clear();
  }
};

// One faulty SETUP with the cause and diagnostics its refusal must carry. The message comes from a
// function, so it is built only when its case runs.
struct BadSetup {
  const char* name;
  std::function<Q931Message()> build;
  std::uint8_t cause;
  std::vector<std::uint8_t> diagnostics;
};

Q931Message Without(Q931Message message, std::uint8_t id) {
  std::erase_if(message.elements, [id](const auto& e) { return e.id == id; });
  return message;
}

// Leaves the message unchanged if it has no such element. The id should occur once, because the
// contents are moved into the match.
Q931Message Replacing(Q931Message message, std::uint8_t id, std::vector<std::uint8_t> contents) {
  for (auto& e : message.elements)
    if (e.id == id) e.contents = std::move(contents);
  return message;
}

TEST_F(ErrorAnswers, RefusesABadSetupWithReleaseComplete) {
  // The faults differ in where they show: 08 90 lacks the extension bit and cannot be decoded,
  // whereas 88 C0 decodes well and is refused for its mode. Diagnostics name the element at fault,
  // and stay empty for the packet-mode bearer and the missing number.
  const std::vector<BadSetup> cases{
      {"no bearer capability", [] { return Without(UserSetup(1, "222"), IE_BEARER_CAPABILITY); },
       CAUSE_MANDATORY_IE_MISSING, {IE_BEARER_CAPABILITY}},
      {"bearer capability without extension bit",
       [] { return Replacing(UserSetup(1, "222"), IE_BEARER_CAPABILITY, {0x08, 0x90}); },
       CAUSE_INVALID_IE_CONTENTS, {IE_BEARER_CAPABILITY}},
      {"packet-mode bearer", [] { return Replacing(UserSetup(1, "222"), IE_BEARER_CAPABILITY, {0x88, 0xC0}); },
       CAUSE_BEARER_CAPABILITY_NOT_IMPLEMENTED, {}},
      {"unknown element the receiver must understand", [] { return UserSetup(1, "222").Add(0x0A, {0x01}); },
       CAUSE_MANDATORY_IE_MISSING, {0x0A}},
      {"channel identification of a primary rate interface",
       [] { return Replacing(UserSetup(1, "222"), IE_CHANNEL_IDENTIFICATION, {0xA9, 0x83, 0x81}); },
       CAUSE_INVALID_IE_CONTENTS, {IE_CHANNEL_IDENTIFICATION}},
      {"no called number", [] { return Without(UserSetup(1, "222"), IE_CALLED_PARTY_NUMBER); },
       CAUSE_INVALID_NUMBER_FORMAT, {}},
  };
  for (const auto& c : cases) {
    Heard answer = AnswerTo(c.build());
    ExpectCause(answer, MT_RELEASE_COMPLETE, c.cause, c.name);
    EXPECT_EQ(CauseOf(&answer)->diagnostics, c.diagnostics) << c.name;
    EXPECT_EQ(answer.message.crValue, 1) << c.name;
    EXPECT_TRUE(answer.message.crFlag) << c.name << ": the answer carries the flag of the side that did not choose the reference";
    Settle();
    // All cases use reference 1, so a call left behind would also disturb the next case.
    EXPECT_TRUE(lineA.Calls().Calls().empty()) << c.name << ": a refused SETUP leaves a call behind";
  }
}

// DecodeQ931 still returns the message here and reports 0x04 as the overrunning element, which
// keeps the call reference available for the answer.
TEST_F(ErrorAnswers, RefusesASetupWhoseBearerCapabilityRunsPastTheEnd) {
  // 08 01 01 05 | 04 05 88 90: the element claims five octets and has two.
  a.SendRaw({0x08, 0x01, 0x01, 0x05, 0x04, 0x05, 0x88, 0x90});
  Settle();
  // Must stop the test on failure, as the next line indexes the list.
  ASSERT_EQ(a.heard.size(), 1u);
  ExpectCause(a.heard[0], MT_RELEASE_COMPLETE, CAUSE_INVALID_IE_CONTENTS, "overrunning bearer capability");
}

TEST_F(ErrorAnswers, RefusesAnExclusiveChannelThatIsInUse) {
  ActiveCall(1);
  // The active call holds one of the two B channels; if it is not B1, it is B2.
  std::uint8_t busy = lineA.Calls().ChannelBusy(1) ? 1 : 2;
  // Reference 2 makes this a second call beside the active one. The channel octet becomes 0x89 or
  // 0x8A, exclusive B1 or B2.
  Heard answer = AnswerTo(Replacing(UserSetup(2, "900"), IE_CHANNEL_IDENTIFICATION,
                                    EncodeChannelIdentification({true, false, busy})));
  ExpectCause(answer, MT_RELEASE_COMPLETE, CAUSE_CHANNEL_NOT_AVAILABLE, "exclusive busy channel");
}

TEST_F(ErrorAnswers, AnswersAnUnknownCallReferenceWithReleaseComplete81) {
  Heard answer = AnswerTo(WithCause(UserMessage(MT_DISCONNECT, 5, false), CAUSE_NORMAL_CLEARING));
  ExpectCause(answer, MT_RELEASE_COMPLETE, CAUSE_INVALID_CALL_REFERENCE, "DISCONNECT on reference 5");
  EXPECT_EQ(answer.message.crValue, 5);
  EXPECT_TRUE(answer.message.crFlag);
  // The flag is set this time, as for a reference the network chose, so the answer must come back
  // with it clear.
  answer = AnswerTo(UserMessage(MT_ALERTING, 9, true));
  ExpectCause(answer, MT_RELEASE_COMPLETE, CAUSE_INVALID_CALL_REFERENCE, "ALERTING on network reference 9");
  EXPECT_FALSE(answer.message.crFlag) << "the flag is inverted";
}

TEST_F(ErrorAnswers, AnswersClearingAndStatusOnAnUnknownReferenceAsTheProceduresSay) {
  // Sent without AnswerTo, which would count the expected silence as a failure.
  a.SendQ931(UserMessage(MT_RELEASE_COMPLETE, 6, false));
  Settle();
  EXPECT_TRUE(a.heard.empty()) << "RELEASE COMPLETE for no call needs no answer";
  Heard answer = AnswerTo(UserMessage(MT_RELEASE, 6, false));
  ExpectCause(answer, MT_RELEASE_COMPLETE, CAUSE_INVALID_CALL_REFERENCE, "RELEASE on reference 6");
  answer = AnswerTo(UserMessage(MT_STATUS_ENQUIRY, 6, false));
  ExpectCause(answer, MT_STATUS, CAUSE_RESPONSE_TO_STATUS_ENQUIRY, "STATUS ENQUIRY on reference 6");
  // State 0, the null state, tells the terminal that the network knows no such call.
  EXPECT_EQ(DecodeCallState(answer.message.Find(IE_CALL_STATE)->contents), 0);
}

TEST_F(ErrorAnswers, AnswersStatusEnquiryWithTheCallState) {
  ActiveCall(1);
  Heard answer = AnswerTo(UserMessage(MT_STATUS_ENQUIRY, 1, false));
  ExpectCause(answer, MT_STATUS, CAUSE_RESPONSE_TO_STATUS_ENQUIRY, "STATUS ENQUIRY on an active call");
  ASSERT_NE(answer.message.Find(IE_CALL_STATE), nullptr);
  // 10 is CallState::N10_Active.
  EXPECT_EQ(DecodeCallState(answer.message.Find(IE_CALL_STATE)->contents), 10);
  EXPECT_TRUE(answer.message.crFlag);
}

TEST_F(ErrorAnswers, AnswersAnUnknownMessageTypeWithStatus97) {
  ActiveCall(1);
  // 0x55 is none of the known types but has bit 8 clear, so it passes the decoder and is refused
  // only in call control.
  Heard answer = AnswerTo(UserMessage(0x55, 1, false));
  ExpectCause(answer, MT_STATUS, CAUSE_MESSAGE_TYPE_NONEXISTENT, "message type 0x55");
}

TEST_F(ErrorAnswers, AnswersAMessageOutOfStateWithStatus101) {
  ActiveCall(1);
  // A known type on a known reference; only the state of the call makes it wrong, hence 101 and
  // not 97.
  Heard answer = AnswerTo(UserMessage(MT_ALERTING, 1, false));
  ExpectCause(answer, MT_STATUS, CAUSE_MESSAGE_NOT_COMPATIBLE_WITH_STATE, "ALERTING on an active call");
  EXPECT_EQ(DecodeCallState(answer.message.Find(IE_CALL_STATE)->contents), 10);
}

TEST_F(ErrorAnswers, DropsWhatIsNotACallControlMessage) {
  // The first and last fail in DecodeQ931. The other two decode: 41 01 01 05 merely has another
  // discriminator, and 08 02 00 01 45 is a DISCONNECT on reference 1, so they are dropped after
  // decoding.
  const std::vector<std::vector<std::uint8_t>> cases{
      {0x08, 0x01},                    // too short
      {0x41, 0x01, 0x01, 0x05},        // another protocol
      {0x08, 0x02, 0x00, 0x01, 0x45},  // two-octet call reference
      {0x08, 0x01, 0x01, 0x85},        // message type with bit 8 set
  };
  for (const auto& bytes : cases) {
    a.SendRaw(bytes);
    Settle();
    EXPECT_TRUE(a.heard.empty()) << testsupport::Hex(bytes) << " was answered";
    a.heard.clear();
  }
}

TEST_F(ErrorAnswers, RestartReleasesTheCallsAndIsAcknowledged) {
  std::uint8_t channel = Dial(a, "222");
  // Terminal b answers on the reference from the SETUP it was offered, with the flag set because
  // the network chose that reference.
  b.SendQ931(UserMessage(MT_CONNECT, b.Last(MT_SETUP)->message.crValue, true));
  Settle();
  a.heard.clear();
  Q931Message restart = UserMessage(MT_RESTART, 0, false);
  // Class 7, all interfaces, so no channel identification is needed.
  restart.Add(IE_RESTART_INDICATOR, {0x87});
  Heard answer = AnswerTo(restart);
  EXPECT_EQ(MessageTypeName(answer.message.type), "RESTART ACKNOWLEDGE");
  EXPECT_TRUE(answer.message.IsGlobal());
  EXPECT_TRUE(answer.message.crFlag);
  ASSERT_NE(answer.message.Find(IE_RESTART_INDICATOR), nullptr);
  EXPECT_EQ(answer.message.Find(IE_RESTART_INDICATOR)->contents, std::vector<std::uint8_t>{0x87});
  EXPECT_FALSE(lineA.Calls().ChannelBusy(channel));
  // Only terminal a restarted; b still has its half of the call and learns of the end through a
  // DISCONNECT.
  auto cause = CauseOf(b.Last(MT_DISCONNECT));
  ASSERT_TRUE(cause) << "the other side of a restarted call is cleared";
  EXPECT_EQ(int{cause->value}, int{CAUSE_TEMPORARY_FAILURE});
}

TEST_F(ErrorAnswers, RestartOfOneChannelCopiesItsChannelIdentification) {
  Q931Message restart = UserMessage(MT_RESTART, 0, false);
  // 0x89 indicates B1 and the 0x80 below is class 0, the indicated channels. No call is up, yet
  // the restart is acknowledged.
  restart.Add(IE_CHANNEL_IDENTIFICATION, {0x89});
  restart.Add(IE_RESTART_INDICATOR, {0x80});
  Heard answer = AnswerTo(restart);
  EXPECT_EQ(MessageTypeName(answer.message.type), "RESTART ACKNOWLEDGE");
  ASSERT_NE(answer.message.Find(IE_CHANNEL_IDENTIFICATION), nullptr);
  EXPECT_EQ(answer.message.Find(IE_CHANNEL_IDENTIFICATION)->contents, std::vector<std::uint8_t>{0x89});
}

}  // namespace
}  // namespace sim::network
