/*
 * Drives layer 3's call records through whole calls and checks the octets sent, the link requests
 * and the state left in the record. Each test puts record 0 into a starting state, or leaves all
 * records free, then feeds in network messages, link indications or virtual time. Reading the
 * output with ToLink or Sent also empties it, so each expectation covers only what happened since
 * the previous read. Sent drops the link requests it reads, while ToLink shows them in order with
 * the messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders_test_support.h"
#include "l3_requests.h"
#include "q931_codes.h"
#include "layer3_test_support.h"
#include "testsupport/row_name.h"

namespace {

using namespace q931test;
using Strings = std::vector<std::string>;

class Layer3CallTest : public Layer3Fixture {
 protected:
  // Record 0 holds an outgoing call to "123" (reference 1) whose SETUP is out.
  void PlaceCall() {
    // The record keeps the reference as layer 3 sends it. This side chose 1, so the network's
    // messages for this call carry 0x81, with the flag bit set.
    L3CallRecord& call = Record(0);
    call.use = 2;
    call.direction = 1;
    call.callReference = 0x01;
    L3ConnectParameters parameters{};
    parameters.calledNumber = Ref(kCalled);
    parameters.bearerCapability = Ref(kBearer);
    // SETUP waits for the link: the request only asks for establishment, and the message goes out
    // once DL_ESTABLISH_CONF arrives.
    ASSERT_EQ(L3SetupRequest(&call, parameters, {}), L3_OK);
    ASSERT_EQ(ToLink(), Strings{"ESTABLISH"});
    ASSERT_EQ(call.callState, L3_WAITING_FOR_LINK);
    Indicate(DL_ESTABLISH_CONF);
    ASSERT_EQ(Sent(), Strings{kSetup});
    ASSERT_EQ(call.callState, L3_U1);
  }
  // Record 0 holds a call the network offered with reference 5.
  void OfferedCall(USHORT state) {
    // Only these four fields are written. The network chose reference 5, so its messages carry 05
    // and the answers 85.
    L3CallRecord& call = Record(0);
    call.use = 1;
    call.callState = state;
    call.callReference = 0x85;
    call.cause = 16;
  }

  static inline const std::string kSetup = "08 01 01 05 A1 04 03 80 90 A3 18 01 83 70 04 A1 31 32 33";
};

TEST_F(Layer3CallTest, OutgoingCallRunsThroughProceedingAlertingAndConnect) {
  PlaceCall();
  Receive("08 01 81 02 18 01 89");
  EXPECT_EQ(Record(0).callState, L3_U3);
  EXPECT_EQ(Record(0).bChannel, 1);
  // The array counts from zero, so channel 1 is entry 0. It must be free again once the call ends.
  EXPECT_EQ(controller.BChannelInUse[0], 1);
  Receive("08 01 81 01");
  EXPECT_EQ(Record(0).callState, L3_U4);
  // No PLCI holds this call, so once active it is cleared at once; no
  // CONNECT ACKNOWLEDGE goes out.
  Receive("08 01 81 07");
  // The last octet is the cause with the top bit set: 0x80 | 16 = 0x90.
  EXPECT_EQ(Sent(), Strings{"08 01 01 45 08 02 80 90"});
  EXPECT_EQ(Record(0).callState, L3_U11);
  Receive("08 01 81 4D");
  EXPECT_EQ(ToLink(), (Strings{"08 01 01 5A 08 02 80 90", "RELEASE", "RELEASE"}));
  EXPECT_EQ(Record(0).callState, L3_U0);
  EXPECT_EQ(Record(0).use, 0);
  EXPECT_EQ(controller.BChannelInUse[0], 0);
}

TEST_F(Layer3CallTest, UnansweredSetupIsRepeatedOnceThenGivenUp) {
  PlaceCall();
  // T303 runs 4000 ms. At 3950 ms nothing may be sent; the next 100 ms bring the clock to 4050 and
  // cover the first pass after the expiry. The repeat starts a new period, hence another 4050.
  Pass(3950);
  EXPECT_EQ(Sent(), Strings{});
  Pass(100);
  EXPECT_EQ(Sent(), Strings{kSetup});
  Pass(4050);
  EXPECT_EQ(ToLink(), (Strings{"08 01 01 5A 08 02 80 E6", "RELEASE", "RELEASE"}));
  EXPECT_EQ(Record(0).callState, L3_U0);
  EXPECT_EQ(Record(0).cause, L3_CAUSE_LAYER3_FAILURE);
  // The SETUP kept for repeating must be gone once the call is given up.
  EXPECT_EQ(Record(0).keptSetup, nullptr);
}

TEST_F(Layer3CallTest, LostLinkReleasesTheCallWithTheLinksInfo) {
  PlaceCall();
  // Indicate packs the info above the 16-bit code, and it must reach the record's cause unchanged.
  // With the link gone, no message is expected.
  Indicate(DL_RELEASE_IND, 0x3302);
  EXPECT_EQ(ToLink(), Strings{"RELEASE"});
  EXPECT_EQ(Record(0).callState, L3_U0);
  EXPECT_EQ(Record(0).cause, 0x3302);
}

struct AnswerCase {
  const char* name;
  const char* received;
  bool broadcast;
  Strings toLink;
};

class Layer3AnswerTest : public Layer3CallTest, public ::testing::WithParamInterface<AnswerCase> {};

// Messages that no record takes, and SETUPs refused, with all records free.
TEST_P(Layer3AnswerTest, AnswersWhatNoCallTakes) {
  Receive(GetParam().received, GetParam().broadcast);
  EXPECT_EQ(ToLink(), GetParam().toLink);
  // A refused SETUP must also leave all four records free, or later calls would find fewer of
  // them.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Record(i).use, 0) << "record " << i;
    EXPECT_EQ(Record(i).callState, L3_U0) << "record " << i;
  }
}

// Answers return the reference with its flag flipped, so 05 becomes 85 and 00 becomes 80. The two
// STATUS rows differ only in the reported call state: 00 agrees with having no call and gets
// silence, while 0A is answered with cause 101 (0x80 | 101 = E5). In LengthRunningPastTheMessage
// the element claims 9 octets where one is left, and the answer is the same as for a missing
// channel.
INSTANTIATE_TEST_SUITE_P(
    Cases, Layer3AnswerTest,
    ::testing::Values(
        AnswerCase{"DisconnectOfUnknownCall", "08 01 05 45 08 02 80 90", false, {"08 01 85 5A 08 02 80 D1", "RELEASE"}},
        AnswerCase{"StatusEnquiryWithGlobalReference", "08 01 00 75", false, {"08 01 80 7D 08 02 80 D1 14 01 00"}},
        AnswerCase{"StatusOfIdleUnknownCall", "08 01 05 7D 08 02 80 9E 14 01 00", false, {}},
        AnswerCase{"StatusOfActiveUnknownCall", "08 01 05 7D 08 02 80 9E 14 01 0A", false,
                   {"08 01 85 5A 08 02 80 E5", "RELEASE"}},
        AnswerCase{"ReleaseCompleteOfUnknownCall", "08 01 05 5A", false, {}},
        AnswerCase{"SetupWithoutChannel", "08 01 05 05 04 03 80 90 A3", false,
                   {"08 01 85 5A 08 02 80 E0", "RELEASE", "RELEASE"}},
        AnswerCase{"SetupForAnyChannel", "08 01 05 05 04 03 80 90 A3 18 01 83", false,
                   {"08 01 85 5A 08 02 80 DF", "RELEASE", "RELEASE"}},
        AnswerCase{"SetupNobodyListensFor", "08 01 05 05 04 03 80 90 A3 18 01 89", false,
                   {"08 01 85 5A 08 02 80 D8", "RELEASE", "RELEASE"}},
        AnswerCase{"BroadcastSetupNobodyListensFor", "08 01 05 05 04 03 80 90 A3 18 01 89", true, {"RELEASE"}},
        AnswerCase{"LengthRunningPastTheMessage", "08 01 05 05 04 03 80 90 A3 18 09 89", false,
                   {"08 01 85 5A 08 02 80 E0", "RELEASE", "RELEASE"}},
        AnswerCase{"ShorterThanAHeader", "08 01 05", false, {}},
        AnswerCase{"OtherProtocol", "41 01 05 45", false, {}}),
    testsupport::RowName());

TEST_F(Layer3CallTest, ConnectInCallReceivedIsAnsweredWithStatus) {
  OfferedCall(L3_U7);
  Receive("08 01 05 07 18 01 89");
  // The last octet reports the state the call is still in, 7; the message is refused without
  // moving it.
  EXPECT_EQ(ToLink(), Strings{"08 01 85 7D 08 02 80 E5 14 01 07"});
  EXPECT_EQ(Record(0).callState, L3_U7);
}

TEST_F(Layer3CallTest, StatusEnquiryOfARunningCallIsAnswered) {
  OfferedCall(L3_U7);
  Receive("08 01 05 75");
  // The cause is 30 (0x80 | 30 = 9E), not the 16 stored in the record.
  EXPECT_EQ(ToLink(), Strings{"08 01 85 7D 08 02 80 9E 14 01 07"});
}

TEST_F(Layer3CallTest, RestartAcknowledgesAndReleasesTheLinksCalls) {
  PlaceCall();
  Receive("08 01 81 07 18 01 8A");
  // Discards what the CONNECT caused, so that the later check sees only the restart. Record 0 is
  // then rewritten as an offered call.
  ToLink();
  OfferedCall(L3_U7);
  Record(1).use = 2;
  Record(1).callState = L3_U10;
  Record(1).callReference = 0x02;
  Receive("08 01 00 46 79 01 87");
  EXPECT_EQ(ToLink(), (Strings{"08 01 80 4E 79 01 87", "RELEASE", "RELEASE"}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Record(i).callState, L3_U0) << "record " << i;
    EXPECT_EQ(Record(i).cause, L3_CAUSE_LAYER3_FAILURE) << "record " << i;
  }
}

TEST_F(Layer3CallTest, DisconnectWithInvalidCauseIsAnsweredAndStillClears) {
  OfferedCall(L3_U7);
  Receive("08 01 05 45 08 02 80 80");
  // STATUS still reports state 7, so it is built before the call moves to U19. The clearing then
  // goes on with a valid cause, 16.
  EXPECT_EQ(ToLink(), (Strings{"08 01 85 7D 08 02 80 E4 14 01 07", "08 01 85 4D 08 02 80 90"}));
  EXPECT_EQ(Record(0).callState, L3_U19);
  Receive("08 01 05 5A");
  EXPECT_EQ(ToLink(), Strings{"RELEASE"});
  EXPECT_EQ(Record(0).callState, L3_U0);
}

TEST_F(Layer3CallTest, SilentNetworkAfterReleaseRequestInOverlapReceivingEndsTheCall) {
  OfferedCall(L3_U25);
  // The event goes straight to the state machine. RELEASE leaves the call in U11 here, whereas
  // answering a DISCONNECT leads to U19.
  L3CallStateMachine(&Record(0), L3_EV_RELEASE_REQUEST, 0);
  EXPECT_EQ(Sent(), Strings{"08 01 85 4D 08 02 80 90"});
  EXPECT_EQ(Record(0).callState, L3_U11);
  Pass(4050);
  EXPECT_EQ(Sent(), Strings{"08 01 85 4D 08 02 80 90"});
  EXPECT_EQ(Record(0).callState, L3_U11);
  // T308 runs 4000 ms and its first expiry repeats RELEASE; the second ends the call without
  // another message.
  Pass(4050);
  EXPECT_EQ(ToLink(), Strings{"RELEASE"});
  EXPECT_EQ(Record(0).callState, L3_U0);
  EXPECT_EQ(Record(0).use, 0);
}

TEST_F(Layer3CallTest, SecondT308ExpiryReleasesTheRecord) {
  OfferedCall(L3_U10);
  Receive("08 01 05 45 08 02 80 90");
  EXPECT_EQ(Sent(), Strings{"08 01 85 4D 08 02 80 90"});
  Pass(4050);
  EXPECT_EQ(Sent(), Strings{"08 01 85 4D 08 02 80 90"});
  EXPECT_EQ(Record(0).callState, L3_U19);
  Pass(4050);
  EXPECT_EQ(Record(0).callState, L3_U0);
}

TEST_F(Layer3CallTest, PointToPointAlertingEntersOverlapReceivingUntilT7) {
  controller.LineModeFlags = LINE_MODE_POINT_TO_POINT;
  OfferedCall(L3_U6);
  // Channel 2 shows up in the answer as 0x88 | 2 = 8A.
  Record(0).bChannel = 2;
  ASSERT_EQ(L3AlertRequest(&Record(0), {}), L3_OK);
  EXPECT_EQ(Sent(), Strings{"08 01 85 0D 18 01 8A"});
  EXPECT_EQ(Record(0).callState, L3_U25);
  Pass(10000);
  Receive("08 01 05 7B 70 02 80 35");
  // 20 s have passed since the alert but only 10 s since the INFORMATION, so T7 must have been
  // restarted. The next 5050 ms take it past 15 s.
  Pass(10000);
  EXPECT_EQ(Sent(), Strings{}) << "T7 runs 15 s from each INFORMATION";
  Pass(5050);
  EXPECT_EQ(Sent(), Strings{"08 01 85 45 08 02 80 9C"});
  EXPECT_EQ(Record(0).callState, L3_U11);
}

TEST_F(Layer3CallTest, UnansweredOfferEndsWithoutAMessage) {
  OfferedCall(L3_U0);
  L3CallStateMachine(&Record(0), L3_EV_SETUP, 0);
  EXPECT_EQ(Record(0).callState, L3_U6);
  // T5 runs 6000 ms, and 6050 includes the pass that delivers its expiry.
  Pass(6050);
  EXPECT_EQ(ToLink(), Strings{"RELEASE"});
  EXPECT_EQ(Record(0).callState, L3_U0);
}

TEST_F(Layer3CallTest, AlertingNamingABusyChannelReleasesTheCall) {
  PlaceCall();
  // U3 is set by hand, so no earlier message has given this call a channel; entry 0 then marks
  // channel 1 as taken. The refusal carries cause 44, sent as 0x80 | 44 = AC.
  Record(0).callState = L3_U3;
  controller.BChannelInUse[0] = 1;
  Receive("08 01 81 01 18 01 89");
  EXPECT_EQ(ToLink(), (Strings{"08 01 01 5A 08 02 80 AC", "RELEASE", "RELEASE"}));
  EXPECT_EQ(Record(0).cause, 44);
}

}  // namespace
