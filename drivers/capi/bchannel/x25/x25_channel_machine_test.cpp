/*
 * Table-driven check of the virtual-call state machine, one packet or user message at a time. Each
 * case brings the instance to ready through the fixture, puts channel 0 straight into a start
 * state, injects its single input and compares three results: the packets sent to layer 2, the
 * message types given to the user and the state reached. A separate test queries the table itself
 * for events that have no row.
 */
#include "x25_channel_machine.h"

#include <gtest/gtest.h>

#include <sstream>

#include "x25_core_fixture.h"
#include "x25_packet.h"

namespace {

using x25test::X25CoreTest;

struct MatrixCase {
  const char* name;
  // Written into the channel directly, so the effects of entering a state through
  // X25SetChannelState don't run; the rest of the channel is as BringUp left it.
  UCHAR state;
  // Either a received packet (hex) or a user message of `userType`.
  const char* received;
  // Read only when `received` is null; rows with a packet put 0 here.
  UCHAR userType;
  std::vector<UCHAR> userBytes;
  // An empty string demands that nothing was sent, so a stray packet fails the case too.
  const char* sent;  // packets to layer 2, joined by " | "
  std::vector<UCHAR> userTypes;
  UCHAR next;
};

// Puts the separator only between parts, so no packets give "" and match an empty `sent`.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : " | ") + part;
  return text;
}

// Two rows rest on numbers inside the third octet. In "10 01 02 41" on modulus 8, 02 holds P(S) =
// 1 while the channel still expects 0, so the data is out of sequence and state 6 follows. In "10
// 01 A5", A5 is RNR with P(R) = 5, which acknowledges packets this side never sent.
const MatrixCase kMatrixCases[] = {
    {"ReadyIncomingCall", 0, "10 01 0B 00 00", 0, {}, "", {X25_MSG_INCOMING}, 2},
    {"ReadyClearIndicationIsConfirmed", 0, "10 01 13 00 00", 0, {}, "10 01 17", {}, 0},
    {"ReadyRrClears", 0, "10 01 21", 0, {}, "10 01 13 00 00", {}, 3},
    {"CallConnected", 1, "10 01 0F", 0, {}, "", {X25_MSG_CONNECTED}, 8},
    {"CallConnectedWithWindow8OnModulus8ClearsWithCause3", 1, "10 01 0F 00 03 43 08 08", 0, {},
     "10 01 13 03 00", {}, 3},
    {"ClearIndicationWhileCalling", 1, "10 01 13 05 00", 0, {}, "10 01 17", {X25_MSG_RELEASED}, 0},
    {"DataWhileCallingClears", 1, "10 01 00 41", 0, {}, "10 01 13 00 00", {}, 3},
    {"CallAcceptedByTheUser", 2, nullptr, X25_MSG_CONNECT_RESPONSE, {0, 0, 0}, "10 01 0F", {X25_MSG_CONNECTED}, 8},
    {"CallRejectedByTheUser", 2, nullptr, X25_MSG_CONNECT_RESPONSE, {1, 0, 0}, "10 01 13 00 00", {}, 3},
    {"ClearIndicationAfterClearRequest", 3, "10 01 13 00 00", 0, {}, "", {X25_MSG_RELEASED}, 0},
    {"ResetConfirmationAnswersReset", 4, "10 01 1F", 0, {}, "", {X25_MSG_RESET_CONFIRMATION}, 8},
    {"LongResetConfirmationRepeatsTheReset", 4, "10 01 1F 00", 0, {}, "10 01 1B 00 00", {}, 4},
    {"ResetIndicationAnswersReset", 4, "10 01 1B 00 00", 0, {}, "", {X25_MSG_RESET_INDICATION}, 8},
    {"UserAnswersResetIndication", 5, nullptr, X25_MSG_RESET_RESPONSE, {0}, "10 01 1F", {}, 8},
    {"ResetIndicationInLocalResetIsTakenAsThePeers", 6, "10 01 1B 00 00", 0, {}, "", {}, 5},
    {"ShortResetIndicationInLocalResetIsDropped", 6, "10 01 1B", 0, {}, "", {}, 6},
    {"UserResetAfterLocalReset", 6, nullptr, X25_MSG_RESET_REQUEST, {0}, "10 01 1B 00 00", {}, 7},
    {"ResetConfirmedAfterLocalReset", 7, "10 01 1F", 0, {}, "", {}, 8},
    {"TwoOctetsInDataTransfer", 8, "10 01", 0, {}, "", {X25_MSG_RESET_INDICATION}, 6},
    {"UnexpectedResetConfirmation", 8, "10 01 1F", 0, {}, "", {X25_MSG_RESET_INDICATION}, 6},
    {"InterruptConfirmationNobodyAwaits", 8, "10 01 27", 0, {}, "", {X25_MSG_RESET_INDICATION}, 6},
    {"InterruptIsDeliveredAndConfirmed", 8, "10 01 23 41", 0, {}, "10 01 27", {X25_MSG_DATA_RECEIVED}, 8},
    {"InterruptWithoutDataResets", 8, "10 01 23", 0, {}, "", {X25_MSG_RESET_INDICATION}, 6},
    {"RnrWithABadPr", 8, "10 01 A5", 0, {}, "", {X25_MSG_RESET_INDICATION}, 6},
    {"ResetIndicationInDataTransfer", 8, "10 01 1B 07 00", 0, {}, "", {X25_MSG_RESET_INDICATION}, 5},
    {"ShortResetIndicationInDataTransfer", 8, "10 01 1B", 0, {}, "", {X25_MSG_RESET_INDICATION}, 6},
    {"ClearIndicationInDataTransfer", 8, "10 01 13 00 00", 0, {}, "10 01 17", {X25_MSG_RELEASED}, 0},
    {"IncomingCallInDataTransferClears", 8, "10 01 0B 00 00", 0, {}, "10 01 13 00 00", {}, 3},
    {"UserResetRequest", 8, nullptr, X25_MSG_RESET_REQUEST, {0}, "10 01 1B 00 00", {}, 4},
    {"DataOutOfSequenceResets", 8, "10 01 02 41", 0, {}, "", {X25_MSG_RESET_INDICATION}, 6},
};

class Matrix : public X25CoreTest, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(Matrix, CellSendsAndMovesOn) {
  const MatrixCase& c = GetParam();
  BringUp();
  X25Channel& channel = Channel();
  // Both directions of the NCCI link are set by hand, as no call was set up: user messages find
  // the channel through the map, and indications carry the number stored in the channel.
  channel.ncciNumber = x25test::kNcci;
  x25NcciMap[x25test::kNcci] = 0;
  channel.state = c.state;
  if (c.received != nullptr) {
    Received(c.received);
  } else {
    FromUser(c.userType, c.userBytes);
  }
  // SentPackets clears its record when read, so it can be called just once per case.
  EXPECT_EQ(Joined(SentPackets()), c.sent);
  EXPECT_EQ(UserTypes(), c.userTypes);
  EXPECT_EQ(channel.state, c.next);
}

INSTANTIATE_TEST_SUITE_P(Cells, Matrix, ::testing::ValuesIn(kMatrixCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatrixTable, EventsNeverRaisedDropInEveryState) {
  for (UCHAR state = 0; state < X25_CHANNEL_STATE_COUNT; ++state) {
    // A null row means the packet is dropped; 9 states by these 6 events make 54 lookups.
    for (const UCHAR event : {1, 4, 5, 6, 7, 27}) {
      EXPECT_EQ(StateTableFind(X25ChannelMatrix, state, event), nullptr)
          << "state " << int(state) << " event " << int(event);
    }
  }
}

}  // namespace
