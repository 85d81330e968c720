/*
 * Drives SPID initialisation through the layer 3 fixture, feeding in hex messages and letting time
 * pass, then compares what was sent and the endpoint's SpidState. SpidFixture configures one
 * endpoint, and row tables vary the protocol, the network's answer and the waiting time. Later
 * tests write state, USID and TID straight into the line record, to look at the endpoint check and
 * the permission to call without an initialisation first. Reading the sent messages also clears
 * them, so each look shows only what is new.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "l3_spid.h"
#include "layer3_test_support.h"
#include "layer_registry.h"
#include "testsupport/row_name.h"

namespace {

using namespace q931test;
using Strings = std::vector<std::string>;

constexpr const char* kSpid = "0123";
// Call reference of length 0, type 7B, then the SPID element 3A with its 4 characters.
const std::string kSpidInformation = "08 00 7B 3A 04 30 31 32 33";
// The element's length 0A covers five fixed octets, the count 04 and the four characters.
const std::string kSpidManagement = "08 01 00 00 F7 96 7A 0A 03 80 81 81 81 04 30 31 32 33";
constexpr ULONG kSpidTimerMs = 15000;

void SetNumber(EndpointConfig& line, int k, UCHAR type, const char* digits) {
  line.Numbers[k][0] = type;
  std::strcpy(reinterpret_cast<char*>(line.Numbers[k] + 1), digits);
  // The last index only grows, so numbers can be set in any order and all of them are compared.
  if (k > line.LastNumberIndex) line.LastNumberIndex = static_cast<USHORT>(k);
}

// One signalling link of a North American line whose endpoint has SPID
// "0123" and the number 5551234.
class SpidFixture : public Layer3Fixture {
 protected:
  void Configure(USHORT protocol) {
    controller.DProtocol = protocol;
    EndpointConfig& line = Line();
    std::strcpy(line.Spid, kSpid);
    SetNumber(line, 0, 0xC1, "5551234");
  }
  EndpointConfig& Line() { return controller.Endpoint[0]; }
  // TEI assigned, then the link comes up.
  void LinkUp() {
    Indicate(DL_TEI_ASSIGNED);
    // Checked before the link comes up, because that moves DMS-100 and NI-1 on to sent.
    EXPECT_EQ(Line().SpidState, SPID_STATE_NEEDED);
    L3Entity(LayerGetContext(controller.Layer3Ids[0]), L3_TERMINAL_INIT, 0, 0);
  }
  // The SPID messages sent since the last look.
  int SpidsSent() {
    int count = 0;
    for (const std::string& sent : Sent()) {
      if (sent == kSpidInformation || sent == kSpidManagement) ++count;
    }
    return count;
  }
};

// One course of initialisation. spidsSent counts the first SPID and its repetitions until passMs
// is over, and state is what the endpoint holds then.
struct InitialisationRow {
  const char* name;
  USHORT protocol;
  const char* answer;  // the network's answer to the first SPID; "" none
  ULONG passMs;
  int spidsSent;
  USHORT state;
};

// The network's answers: INFORMATION on the dummy call reference (DMS-100,
// NI-1) or the management message (5ESS).
constexpr const char* kEndpointIdentifier = "08 00 7B 3B 02 00 81";
constexpr const char* kSpidCause = "08 00 7B 08 02 80 E4";
constexpr const char* kSpidAskedAgain = "08 00 7B 32 01 C3";
constexpr const char* kManagementRejected = "08 01 00 00 F7 96 7A 04 03 80 D1 81";
constexpr const char* kManagementAskedAgain = "08 01 00 00 F7 96 7A 04 03 80 81 81";

// Waiting times end 1 s after an expiry. Within 46 s NI-1 sends at 0, 15, 30 and 45 s, four times
// in all, while DMS-100 sends at 0 and 15 s and gives up at 30 s. A 5ESS endpoint asked again
// stays in needed, because sending the management message does not change its state.
const InitialisationRow kInitialisation[] = {
    {"NI-1 SPID accepted", L3_PROTOCOL_NI1, kEndpointIdentifier, 0, 1, SPID_STATE_INITIALISED},
    {"NI-1 SPID rejected", L3_PROTOCOL_NI1, kSpidCause, 0, 1, SPID_STATE_NEEDED},
    {"NI-1 unanswered SPID repeated every 15 s", L3_PROTOCOL_NI1, "", 3 * kSpidTimerMs + 1000, 4, SPID_STATE_SENT},
    {"NI-1 SPID asked again, initialised 15 s later", L3_PROTOCOL_NI1, kSpidAskedAgain, kSpidTimerMs + 1000, 2,
     SPID_STATE_INITIALISED},
    {"DMS-100 SPID accepted", L3_PROTOCOL_DMS100, kEndpointIdentifier, 0, 1, SPID_STATE_INITIALISED},
    {"DMS-100 unanswered SPID sent twice then given up", L3_PROTOCOL_DMS100, "", 3 * kSpidTimerMs + 1000, 2,
     SPID_STATE_NEEDED},
    {"5ESS SPID rejected", L3_PROTOCOL_5ESS, kManagementRejected, 0, 1, SPID_STATE_FAILED},
    {"5ESS SPID asked again", L3_PROTOCOL_5ESS, kManagementAskedAgain, 0, 2, SPID_STATE_NEEDED},
};

class TerminalInitialisationTest : public SpidFixture, public ::testing::WithParamInterface<InitialisationRow> {};

TEST_P(TerminalInitialisationTest, EndsInTheStateTheNetworkLeadsTo) {
  const InitialisationRow& row = GetParam();
  Configure(row.protocol);
  LinkUp();
  // Taken before the answer arrives and added to the later count, since each look covers only the
  // messages after the last one.
  int sent = SpidsSent();
  if (*row.answer != '\0') Receive(row.answer);
  Pass(row.passMs);
  sent += SpidsSent();
  EXPECT_EQ(sent, row.spidsSent);
  EXPECT_EQ(Line().SpidState, row.state);
}

INSTANTIATE_TEST_SUITE_P(Variants, TerminalInitialisationTest, ::testing::ValuesIn(kInitialisation),
                         testsupport::RowName{});

TEST_F(SpidFixture, FiveEssAnswerOfEightOctetsSetsUsidAndTidAndIsAcknowledged) {
  Configure(L3_PROTOCOL_5ESS);
  LinkUp();
  EXPECT_EQ(Sent(), Strings{kSpidManagement});
  // 05 is the USID, and 87 without bit 8 is TID 7. The octet 93 together with 82 calls for an
  // answer, which repeats the count and the last two octets behind A3.
  Receive("08 01 00 00 F7 96 7A 08 03 80 93 81 82 02 05 87");
  EXPECT_EQ(Line().SpidState, SPID_STATE_INITIALISED);
  EXPECT_EQ(Line().Usid, 5);
  EXPECT_EQ(Line().Tid, 7);
  EXPECT_EQ(Sent(), Strings{"08 01 00 00 F7 96 7A 08 03 80 A3 81 82 02 05 87"});
}

TEST_F(SpidFixture, FiveEssAnswerCountingMoreOctetsThanItHoldsRepeatsOnlyThoseItHolds) {
  Configure(L3_PROTOCOL_5ESS);
  LinkUp();
  // Discards the SPID sent at link-up, so that the comparison below sees the answer alone.
  Sent();
  // The count says FF but only 05 87 follow it, so the answer must count 02 and read nothing
  // beyond the element.
  Receive("08 01 00 00 F7 96 7A 08 03 80 93 81 82 FF 05 87");
  EXPECT_EQ(Sent(), Strings{"08 01 00 00 F7 96 7A 08 03 80 A3 81 82 02 05 87"});
}

TEST_F(SpidFixture, LinkUpWithoutSpidSendsNothing) {
  Configure(L3_PROTOCOL_NI1);
  // The TEI still sets the state to needed, as LinkUp expects; only the sending depends on a
  // configured SPID.
  Line().Spid[0] = '\0';
  LinkUp();
  EXPECT_EQ(ToLink(), Strings{});
}

struct EndpointRow {
  const char* name;
  const char* endpoint;  // length and contents of the SETUP's codeset-6 element 0x26, "" none
  bool taken;
};

// The terminal holds USID 5 and TID 7.
const EndpointRow kEndpoints[] = {
    {"own USID and TID", "02 05 07", true},
    {"foreign TID", "02 05 08", false},
    {"foreign USID", "02 06 07", false},
    {"any USID", "02 FF 07", true},
    {"every TID of the USID", "02 05 7F", true},
    {"every TID but a foreign one", "02 05 88", true},
    {"every TID but its own", "02 05 87", false},
    {"one octet only, the next element reading as its TID", "01 05 07 00", false},
    {"no endpoint identifier", "", true},
};

class EndpointIdentifierTest : public SpidFixture, public ::testing::WithParamInterface<EndpointRow> {};

TEST_P(EndpointIdentifierTest, DecidesWhetherTheSetupIsTakenOn5ess) {
  Configure(L3_PROTOCOL_5ESS);
  Line().SpidState = SPID_STATE_INITIALISED;
  Line().Usid = 5;
  Line().Tid = 7;
  // The called number is the endpoint's own 5551234 and the state is initialised, so the endpoint
  // identifier alone decides whether the SETUP is taken.
  std::string setup = "08 01 05 05 04 03 80 90 A2 18 01 89 70 08 C1 35 35 35 31 32 33 34";
  // 96 shifts to codeset 6 for the element 26. In the one-octet row, 07 00 is an element of its
  // own, whose identifier would pass for TID 7 if the length were not checked.
  if (*GetParam().endpoint != '\0') setup += std::string(" 96 26 ") + GetParam().endpoint;
  Receive(setup);
  // Nobody listens on the controller: a SETUP that was taken is refused 88.
  const Strings taken{"08 01 85 5A 08 02 80 D8"};
  EXPECT_EQ(Sent(), GetParam().taken ? taken : Strings{});
}

INSTANTIATE_TEST_SUITE_P(Cases, EndpointIdentifierTest, ::testing::ValuesIn(kEndpoints), testsupport::RowName{});

TEST_F(SpidFixture, NorthAmericanSetupToAnotherNumberIsNotTaken) {
  Configure(L3_PROTOCOL_NI1);
  Line().SpidState = SPID_STATE_INITIALISED;
  // The called number is 5559999, whose tail fits no configured number. The SETUP must neither be
  // answered nor leave a record in use.
  Receive("08 01 05 05 04 03 80 90 A2 18 01 89 70 08 C1 35 35 35 39 39 39 39");
  EXPECT_EQ(Sent(), Strings{});
  EXPECT_EQ(Record(0).use, 0);
}

TEST_F(SpidFixture, Ni1MessagesBeforeInitialisationAreNotTaken) {
  Configure(L3_PROTOCOL_NI1);
  // The called number matches, so it is the state alone that keeps the SETUP from being taken.
  Line().SpidState = SPID_STATE_SENT;
  Receive("08 01 05 05 04 03 80 90 A2 18 01 89 70 08 C1 35 35 35 31 32 33 34");
  EXPECT_EQ(Sent(), Strings{});
}

struct SetupAllowedRow {
  const char* name;
  USHORT protocol;
  USHORT state;
  bool allowed;
  int spidsSent;
};

// Only the 5ESS endpoint in needed sends a SPID while asking for permission. The failed one may
// call as well but does not try its SPID again.
const SetupAllowedRow kSetupAllowed[] = {
    {"DSS1 always", L3_PROTOCOL_DSS1, SPID_STATE_NONE, true, 0},
    {"NI-1 initialised", L3_PROTOCOL_NI1, SPID_STATE_INITIALISED, true, 0},
    {"NI-1 SPID sent", L3_PROTOCOL_NI1, SPID_STATE_SENT, false, 0},
    {"DMS-100 needing its SPID", L3_PROTOCOL_DMS100, SPID_STATE_NEEDED, false, 0},
    {"5ESS needing its SPID sends it", L3_PROTOCOL_5ESS, SPID_STATE_NEEDED, true, 1},
    {"5ESS failed", L3_PROTOCOL_5ESS, SPID_STATE_FAILED, true, 0},
};

class CallSetupAllowedTest : public SpidFixture, public ::testing::WithParamInterface<SetupAllowedRow> {};

TEST_P(CallSetupAllowedTest, FollowsTheEndpointState) {
  const SetupAllowedRow& row = GetParam();
  Configure(row.protocol);
  Line().SpidState = row.state;
  // Asked before the SPIDs are counted, because the question itself may send one.
  EXPECT_EQ(L3CallSetupAllowed(&Record(0)), row.allowed);
  EXPECT_EQ(SpidsSent(), row.spidsSent);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallSetupAllowedTest, ::testing::ValuesIn(kSetupAllowed), testsupport::RowName{});

// One party number and what L3MatchMsn makes of it; becomes is compared only when matches is true.
struct MatchRow {
  const char* name;
  std::vector<UCHAR> called;  // the called party number's contents
  USHORT signalPrimary;
  bool matches;
  std::string becomes;  // the characters of the number after the match
};

// The line record's numbers: 5551234 (seven characters) and 2125559876.
const MatchRow kMatches[] = {
    {"ten characters ending in a configured seven", {0xA1, '2', '0', '2', '5', '5', '5', '1', '2', '3', '4'}, 0,
     true, "5551234"},
    {"octet 3a skipped", {0x21, 0x80, '5', '5', '5', '1', '2', '3', '4'}, 0, true, "5551234"},
    {"second number", {0xC1, '5', '5', '5', '9', '8', '7', '6'}, 0, true, "2125559876"},
    {"second number signalled as the primary", {0xC1, '5', '5', '5', '9', '8', '7', '6'}, 1, true, "5551234"},
    {"other number", {0xC1, '5', '5', '5', '0', '0', '0', '0'}, 0, false, ""},
    {"no digits", {0xC1}, 0, false, ""},
};

class MatchMsnTest : public SpidFixture, public ::testing::WithParamInterface<MatchRow> {};

TEST_P(MatchMsnTest, ComparesTheTailsAndNamesTheConfiguredNumber) {
  const MatchRow& row = GetParam();
  Configure(L3_PROTOCOL_NI1);
  SetNumber(Line(), 1, 0xA1, "2125559876");
  // An empty third number lies within the last index, and it must not match although it has no
  // character that could differ.
  SetNumber(Line(), 2, 0x80, "");
  Line().SignalPrimaryDN = row.signalPrimary;
  const UCHAR* number = row.called.data();
  auto length = static_cast<USHORT>(row.called.size());
  ASSERT_EQ(L3MatchMsn(&number, &length, &Record(0), &Line()), row.matches);
  if (!row.matches) return;
  // The length includes the type octet in front, so the characters are one fewer.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(number + 1), length - 1u), row.becomes);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchMsnTest, ::testing::ValuesIn(kMatches), testsupport::RowName{});

}  // namespace
