// An incoming call's own timers and states end to end: the offer nobody
// answers (T5), a CONNECT the network sends while the call is only
// alerting, and overlap receiving on a point-to-point line (T7).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capi/capi_message.h"
#include "end_to_end_support.h"
#include "testsupport/machine/booted_machine.h"
#include "testsupport/machine/capi_caller.h"

namespace {

using namespace endtoend;
using sim::network::NetworkCall;

// The offered call's messages as the line sent them: those that carry the
// call reference flag answer a call the network chose the reference of.
std::vector<std::string> SentOnOfferedCalls(const BootedMachine& machine) {
  std::vector<std::string> sent;
  for (const Row& row : machine.Capture().Fields({"q931.message_type", "q931.cause_value", "q931.call_state"},
                                                 "q931 && frame.packet_flags_direction == 1 && q931.call_ref_flag == 1")) {
    sent.push_back(row[0] + " " + row[1] + " " + row[2]);
  }
  return sent;
}

TEST_F(EndToEndCalls, OfferNobodyAnswersEndsAfterT5WithoutAMessage) {
  // The network waits longer for an answer to its SETUP than the line's T5.
  BootedMachine machine({.overrides = testsupport::LineEntries(1, {OWN_NUMBER}, "\"T303\"=dword:00004e20\r\n")});
  {
    Caller caller("caller");
    Caller callee("callee");
    ASSERT_TRUE(OfferOwnCall(caller, callee));
    const std::int64_t offered = ntctl::InterruptTime();
    callee.Expect(CAPI_DISCONNECT_IND, 0x3400 | 16, 7 * SECOND);
    const std::int64_t waited = ntctl::InterruptTime() - offered;
    EXPECT_GE(waited, 6 * SECOND - 100 * MS);
    EXPECT_LE(waited, 6 * SECOND + 100 * MS);
    caller.Disconnect();
    caller.Expect(CAPI_DISCONNECT_IND, OWN_CLEARING, 3 * SECOND);
  }
  ExpectSoundCapture(machine);
  EXPECT_EQ(SentOnOfferedCalls(machine), std::vector<std::string>{}) << "T5 ends the offer in silence";
}

TEST_F(EndToEndCalls, ConnectWhileAlertingIsAnsweredWithStatusAndTheCallGoesOn) {
  BootedMachine machine;
  {
    Caller caller("caller");
    Caller callee("callee");
    ASSERT_TRUE(OfferOwnCall(caller, callee));
    callee.Alert();
    machine.Run(200 * MS);
    const std::uint8_t reference = NetworkReference(machine, NetworkCall::Origin::Network);
    ASSERT_NE(reference, 0);
    // CONNECT with channel identification B1, exclusive.
    SendFromNetwork(machine, {0x08, 0x01, reference, 0x07, 0x18, 0x01, 0x89});
    callee.ExpectSilence(300 * MS);
    callee.Answer();
    callee.Next(CAPI_CONNECT_ACTIVE_IND, 3 * SECOND);
    caller.Until(CAPI_CONNECT_ACTIVE_IND, 3 * SECOND);
    callee.Disconnect();
    callee.Expect(CAPI_DISCONNECT_IND, OWN_CLEARING, 3 * SECOND);
    caller.Until(CAPI_DISCONNECT_IND, 3 * SECOND);
  }
  ExpectSoundCapture(machine);
  // ALERTING, STATUS 101 in U7, then the CONNECT of the answer and the clearing.
  const std::vector<std::string> sent = SentOnOfferedCalls(machine);
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], "0x01  ");
  EXPECT_EQ(sent[1], "0x7d 101 0x07");
  EXPECT_EQ(sent[2], "0x07  ");
}

TEST_F(EndToEndCalls, PointToPointOverlapReceivingEndsWithCause28AfterT7) {
  BootedMachine machine(
      {.overrides = testsupport::LineEntries(1, {OWN_NUMBER},
                                             "\"PointToPoint\"=dword:00000001\r\n"
                                             "\"OverlapReceiving\"=dword:00000002\r\n") +
                    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Sorvant1\\Parameters\\Line1]\r\n"
                    "\"PointToMultipoint\"=dword:00000000\r\n\r\n"});
  {
    Caller caller("caller");
    Caller callee("callee");
    ASSERT_TRUE(OfferOwnCall(caller, callee));
    callee.Alert();
    // The digits after the first two come in INFORMATION; T7 runs 15 s from the
    // last, and the offer ends with the cause of the line's own DISCONNECT.
    const std::int64_t alerted = ntctl::InterruptTime();
    callee.Expect(CAPI_DISCONNECT_IND, 0x3400 | 28, 20 * SECOND);
    EXPECT_GE(ntctl::InterruptTime() - alerted, 15 * SECOND);
    caller.Until(CAPI_DISCONNECT_IND, 3 * SECOND);
  }
  ExpectSoundCapture(machine);
  EXPECT_EQ(Frames(machine, "lapd.tei != 0"), 0u) << "a point-to-point line uses TEI 0";
  const std::vector<std::string> sent = SentOnOfferedCalls(machine);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], "0x0d  ") << "SETUP ACKNOWLEDGE, no ALERTING";
  EXPECT_EQ(sent[1], "0x45 28 ");
  EXPECT_EQ(Frames(machine, "q931.message_type == 0x7b && frame.packet_flags_direction == 2"), 2u)
      << "INFORMATION carries the last two digits";
}

}  // namespace
