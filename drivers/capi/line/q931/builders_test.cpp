/*
 * Checks the Q.931 message builders octet by octet. A fixture supplies the call, line and
 * controller; a test sets their fields, calls a builder and compares the result as hex text.
 * Builders that return a message leave it in built, while the senders post it to the link, where
 * TakePosted collects it and the test frees it with L3MsgFree. Parameterized suites cover the
 * protocol variants, channel choice, number types, causes, INFORMATION requests and raw messages;
 * the rest cover overflow digits, empty pools and answers sent without a call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer_builders.h"
#include "builders_test_support.h"
#include "call_builders.h"
#include "information_builder.h"
#include "q931_codes.h"
#include "setup_builder.h"
#include "sync_wrappers.h"
#include "testsupport/hex.h"
#include "testsupport/row_name.h"

namespace {

using namespace q931test;
using testsupport::Hex;

// A protocol setting and the whole SETUP expected for it. The call and its parameters are the same
// for each row, so differences in bytes come from protocol, lineFlags and spidProperty.
struct SetupCase {
  const char* name;
  USHORT protocol;
  USHORT lineFlags;
  USHORT spidProperty;
  const char* bytes;
};

// Each text starts 08 01 01 05: discriminator, reference length, reference, message type. The DSS1
// rows add A1 before the bearer capability. 5ESS, NI-1 and the G3 PBX carry the called digits as
// keypad element 2C, without the number's first octet, where the other rows have element 70;
// protocol 25 carries neither.
const SetupCase kSetupCases[] = {
    {"DSS1", 1, 0, 4,
     "08 01 01 05 A1 04 03 80 90 A3 18 01 83 6C 08 81 34 35 36 37 38 39 30 6D 02 80 51 70 04 A1 31 32 33 "
     "71 02 80 50 7C 02 80 90 7D 02 91 81 7E 02 04 41"},
    {"DSS1 with fixed numbering", 1, LINE_FLAG_CALLED_PLAN_FIXED | LINE_FLAG_CALLING_PLAN_FIXED |
                                        LINE_FLAG_CALLING_TYPE_FIXED, 4,
     "08 01 01 05 A1 04 03 80 90 A3 18 01 83 6C 08 A1 34 35 36 37 38 39 30 6D 02 80 51 70 04 A9 31 32 33 "
     "71 02 80 50 7C 02 80 90 7D 02 91 81 7E 02 04 41"},
    {"DSS1 configured as protocol 23", 1, LINE_FLAG_PROTOCOL_23, 4,
     "08 01 01 05 A1 04 03 80 90 A3 18 01 83 6C 08 81 34 35 36 37 38 39 30 6D 02 80 51 70 04 A1 31 32 33 "
     "71 02 80 50 7C 02 80 90 7D 02 91 81 7E 02 04 41"},
    {"5ESS", 4, 0, 4,
     "08 01 01 05 04 03 80 90 A3 18 01 83 2C 03 31 32 33 6C 08 C1 34 35 36 37 38 39 30 6D 02 80 51 "
     "71 02 80 50 7C 02 80 90 7E 02 04 41"},
    {"DMS-100", 6, 0, 4,
     "08 01 01 05 04 03 80 90 A3 18 01 83 6C 08 81 34 35 36 37 38 39 30 6D 02 80 51 70 04 80 31 32 33 "
     "71 02 80 50 7C 02 80 90 7D 02 91 81 7E 02 04 41"},
    {"NI-1", 10, 0, 4,
     "08 01 01 05 04 03 80 90 A3 18 01 83 2C 03 31 32 33 6C 08 C1 34 35 36 37 38 39 30 6D 02 80 51 "
     "71 02 80 50 7C 02 80 90 7D 02 91 81 7E 02 04 41"},
    {"Blue Book", 11, 0, 4,
     "08 01 01 05 04 03 80 90 A3 18 01 83 6C 08 81 34 35 36 37 38 39 30 6D 02 80 51 70 04 A1 31 32 33 "
     "71 02 80 50 7C 02 80 90 7D 02 91 81 7E 02 04 41"},
    {"TPH 1962", 14, 0, 4,
     "08 01 01 05 04 03 80 90 A3 18 01 83 6C 08 81 34 35 36 37 38 39 30 6D 02 80 51 70 04 A1 31 32 33 "
     "71 02 80 50 7C 02 80 90 7D 02 91 81 7E 02 04 41"},
    {"INS64", 18, 0, 4,
     "08 01 01 05 04 03 80 90 A3 18 01 83 6C 08 81 34 35 36 37 38 39 30 6D 02 80 51 70 04 A1 31 32 33 "
     "71 02 80 50 7C 02 80 90 7D 02 91 81 7E 02 04 41"},
    {"G3 PBX data line", 19, 0, 1,
     "08 01 01 05 04 03 80 90 A3 18 01 83 2C 03 31 32 33 6C 08 C1 34 35 36 37 38 39 30 6D 02 80 51 "
     "71 02 80 50 7C 02 80 90 7E 02 04 41"},
    {"G3 PBX voice line", 19, 0, 2,
     "08 01 01 05 04 03 80 90 A3 18 01 83 2C 03 31 32 33 6D 02 80 51 71 02 80 50 7C 02 80 90 7E 02 04 41 "
     "96 23 01 01"},
    {"5ESS family protocol 25", 25, 0, 4,
     "08 01 01 05 04 03 80 90 A3 18 01 83 6C 08 81 34 35 36 37 38 39 30 6D 02 80 51 "
     "71 02 80 50 7C 02 80 90 7D 02 91 81 7E 02 04 41"},
    {"DSS1 variant 22", 22, 0, 4,
     "08 01 01 05 A1 04 03 80 90 A3 18 01 83 6C 08 81 34 35 36 37 38 39 30 6D 02 80 51 70 04 A1 31 32 33 "
     "71 02 80 50 7C 02 80 90 7D 02 91 81 7E 02 04 41"},
};

class SetupGoldenTest : public CallFixture, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SetupGoldenTest, CarriesTheElementsInTheProtocolsOrder) {
  const SetupCase& row = GetParam();
  controller.DProtocol = row.protocol;
  controller.LineFlags = row.lineFlags;
  // These settings take effect in the row whose line flags fix them: the called number's first
  // octet goes from A1 to A9, taking plan 9, and the calling number's from 81 to A1, which is (2
  // << 4) | 1 with the top bit set.
  controller.CalledFixedNumberingPlan = 9;
  controller.CallingFixedNumberingPlan = 1;
  controller.CallingFixedTypeOfNumber = 2;
  line.SpidProperty = row.spidProperty;
  ASSERT_EQ(L3BuildSetup(&call, FullConnectParameters(), UserUserOnly(), &built), L3_OK);
  EXPECT_EQ(Hex(MessageBytes(built)), row.bytes);
  EXPECT_EQ(call.overflow, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Variants, SetupGoldenTest, ::testing::ValuesIn(kSetupCases), testsupport::RowName{});

std::string PostedMessage(const Posted& posted) { return Hex(MessageBytes(posted.message)); }

using BuilderTest = CallFixture;

// The number is 25 octets: a first octet and 24 characters. SETUP takes 21 of them (0x15), and the
// overflow keeps the other 4 characters behind a copy of the first octet, which makes 5.
TEST_F(BuilderTest, SetupKeepsTheCharactersBeyond21ForTheOverflowInformation) {
  const Bytes called{0xA1, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4',
                     '5', '6', '7', '8', '9', '0', '1', '2', '3'};
  ASSERT_EQ(called.size(), 25u);
  L3ConnectParameters parameters{};
  parameters.calledNumber = Ref(called);
  parameters.bearerCapability = Ref(kBearer);
  ASSERT_EQ(L3BuildSetup(&call, parameters, {}, &built), L3_OK);
  EXPECT_EQ(Hex(MessageBytes(built)),
            "08 01 01 05 04 03 80 90 A3 18 01 83 70 15 A1 30 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 37 "
            "38 39")
      << "no sending complete while characters are still to come";
  ASSERT_EQ(call.overflowLength, 5);
  EXPECT_EQ(Hex({call.overflow, call.overflowLength}), "A1 30 31 32 33");

  // The INFORMATION carries the rest and, as nothing more follows, the sending complete A1 that
  // the SETUP left out.
  L3SendOverflow(&call);
  const std::vector<Posted> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].instanceId, kLink);
  EXPECT_EQ(posted[0].primitive, L2_DATA_REQUEST);
  EXPECT_EQ(posted[0].message->kind, DL_KIND_CALL);
  EXPECT_EQ(posted[0].message->instanceId, kCallInstance);
  EXPECT_EQ(PostedMessage(posted[0]), "08 01 01 7B A1 70 05 A1 30 31 32 33");
  L3MsgFree(posted[0].message);
  EXPECT_EQ(call.overflow, nullptr) << "sent once, then dropped";
  L3SendOverflow(&call);
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(BuilderTest, OverflowInformationOnProtocol11HasNoSendingComplete) {
  controller.DProtocol = L3_PROTOCOL_BLUE_BOOK;
  // The builder treats the first '7' as the number's first octet, so 21 of the 23 octets go into
  // the SETUP, and the 2 left behind plus the repeated first one give 70 03 37 37 37.
  const Bytes called(23, '7');
  L3ConnectParameters parameters{};
  parameters.calledNumber = Ref(called);
  parameters.bearerCapability = Ref(kBearer);
  ASSERT_EQ(L3BuildSetup(&call, parameters, {}, &built), L3_OK);
  L3SendOverflow(&call);
  const std::vector<Posted> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(PostedMessage(posted[0]), "08 01 01 7B 70 03 37 37 37");
  L3MsgFree(posted[0].message);
}

// B channel information as the application gives it, the expected result, and the channel octet,
// which counts when result is L3_OK.
struct ChannelCase {
  const char* name;
  Bytes information;
  USHORT result;
  UCHAR octet;
};

class SetupChannelTest : public CallFixture, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(SetupChannelTest, AsksForTheChannelTheBChannelInformationNames) {
  L3ConnectParameters parameters{};
  parameters.bearerCapability = Ref(kBearer);
  L3AdditionalInfo info{};
  info.bChannelInformation = Ref(GetParam().information);
  ASSERT_EQ(L3BuildSetup(&call, parameters, info, &built), GetParam().result);
  if (GetParam().result == L3_OK) {
    EXPECT_EQ(Hex(MessageBytes(built)),
              "08 01 01 05 04 03 80 90 A3 18 01 " + testsupport::HexNumber(GetParam().octet, 2));
  } else {
    // A refused SETUP must leave the output pointer null, so a caller has nothing to free.
    EXPECT_EQ(built, nullptr);
  }
}

// The information is a two-octet value, low octet first: {0, 1} reads as 256. Values 0 to 2 choose
// the channel octet, and the rows with other values or lengths are refused. Absent information
// gives the same octet as value 0.
INSTANTIATE_TEST_SUITE_P(BChannelInformation, SetupChannelTest,
                         ::testing::Values(ChannelCase{"absent", {}, L3_OK, 0x83},
                                           ChannelCase{"B channel", {0, 0}, L3_OK, 0x83},
                                           ChannelCase{"D channel", {1, 0}, L3_OK, 0x84},
                                           ChannelCase{"no channel", {2, 0}, L3_OK, 0x80},
                                           ChannelCase{"value 3", {3, 0}, L3_BAD_B_CHANNEL_INFORMATION, 0},
                                           ChannelCase{"value 256", {0, 1}, L3_BAD_B_CHANNEL_INFORMATION, 0},
                                           ChannelCase{"one octet", {0}, L3_BAD_B_CHANNEL_INFORMATION, 0},
                                           ChannelCase{"three octets", {0, 0, 0}, L3_BAD_B_CHANNEL_INFORMATION, 0}),
                         testsupport::RowName{});

struct CallingCase {
  const char* name;
  Bytes number;
  UCHAR octet;
};

class CallingTypeFromLengthTest : public CallFixture, public ::testing::WithParamInterface<CallingCase> {};

TEST_P(CallingTypeFromLengthTest, ReplacesTheFirstOctetByTheNumbersLength) {
  controller.DProtocol = L3_PROTOCOL_NI1;
  L3ConnectParameters parameters{};
  parameters.bearerCapability = Ref(kBearer);
  parameters.callingNumber = Ref(GetParam().number);
  ASSERT_EQ(L3BuildSetup(&call, parameters, {}, &built), L3_OK);
  Bytes expected{0x6C, static_cast<UCHAR>(GetParam().number.size()), GetParam().octet};
  expected.insert(expected.end(), GetParam().number.begin() + 1, GetParam().number.end());
  const Bytes bytes = MessageBytes(built);
  // Twelve octets come before the calling number: 4 of header, 5 of bearer capability and 3 of
  // channel identification.
  EXPECT_EQ(Hex({bytes.data() + 12, bytes.size() - 12}), Hex(expected));
}

Bytes NumberOf(UCHAR first, std::size_t characters) {
  Bytes number{first};
  number.insert(number.end(), characters, '5');
  return number;
}

// A first octet without 0x80 means octet 3a follows, which is not counted as a character:
// NumberOf(0x00, 8) has seven characters and NumberOf(0x00, 7) has six. Seven characters set 0x41
// and ten set 0x21, each with the 0x80 bit kept; the other two rows end with the type bits clear,
// as 0x91 becomes 0x81.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CallingTypeFromLengthTest,
    ::testing::Values(CallingCase{"seven characters", NumberOf(0x80, 7), 0xC1},
                      CallingCase{"seven characters behind octet 3a", NumberOf(0x00, 8), 0x41},
                      CallingCase{"ten characters", NumberOf(0x80, 10), 0xA1},
                      CallingCase{"ten characters behind octet 3a", NumberOf(0x00, 11), 0x21},
                      CallingCase{"eight characters", NumberOf(0x91, 8), 0x81},
                      CallingCase{"seven octets behind octet 3a", NumberOf(0x00, 7), 0x00}),
    testsupport::RowName{});

TEST_F(BuilderTest, VoiceCallsOnTheG3PbxTakeTurnsOnTwoCallAppearances) {
  controller.DProtocol = L3_PROTOCOL_G3_PBX;
  line.SpidProperty = 0x2;
  L3ConnectParameters parameters{};
  parameters.bearerCapability = Ref(kBearer);
  std::string appearances;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(L3BuildSetup(&call, parameters, {}, &built), L3_OK);
    const Bytes bytes = MessageBytes(built);
    // The last four octets hold the call appearance: 96 shifts to codeset 6, and element 23 there
    // ends in the appearance, which goes 1, 2, 1.
    appearances += Hex({bytes.data() + bytes.size() - 4, 4}) + "|";
    L3MsgFree(built);
    built = nullptr;
  }
  EXPECT_EQ(appearances, "96 23 01 01|96 23 01 02|96 23 01 01|");
}

TEST_F(BuilderTest, SetupRefusalsLeaveNothingAllocated) {
  L3ConnectParameters parameters = FullConnectParameters();
  parameters.bearerCapability = {};
  EXPECT_EQ(L3BuildSetup(&call, parameters, {}, &built), L3_NO_BEARER_CAPABILITY);
  // 240 octets of user-user data are more than the builder accepts; the error must also leave
  // built null.
  const Bytes longUserUser(240, 0x41);
  L3AdditionalInfo info{};
  info.userUserData = Ref(longUserUser);
  EXPECT_EQ(L3BuildSetup(&call, FullConnectParameters(), info, &built), L3_IE_TOO_LONG);
  EXPECT_EQ(built, nullptr);
}

TEST_F(BuilderTest, EveryBuilderReportsOrSkipsAnEmptyPool) {
  // Holds the blocks taken until SyncPoolAlloc returns null, so that the pool stays empty while
  // the builders run; they are given back at the end for the tests that follow.
  std::vector<void*> blocks;
  while (void* block = SyncPoolAlloc(32)) blocks.push_back(block);
  EXPECT_EQ(L3BuildSetup(&call, FullConnectParameters(), {}, &built), L3_NO_BUFFER);
  EXPECT_EQ(L3BuildAlerting(&call, {}, &built), L3_NO_BUFFER);
  EXPECT_EQ(L3BuildConnect(&call, {}, {}, &built), L3_NO_BUFFER);
  EXPECT_EQ(L3BuildDisconnect(&call, 16, {}, &built), L3_NO_BUFFER);
  EXPECT_EQ(L3InfoRequest(&call, Ref(kCalled), {}), L3_NO_BUFFER);
  // These return no result, so an empty pool shows just in what is posted. L3SendReleaseComplete
  // still asks for the link's release; the other two post nothing.
  L3SendStatus(kLink, 0x81, 30, 0);
  L3SendSetupAck(&call);
  L3SendReleaseComplete(kLink, 0x81, 16);
  const std::vector<Posted> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u) << "only the link's release goes out";
  EXPECT_EQ(posted[0].primitive, L2_LINK_REQUEST);
  for (void* block : blocks) SyncPoolFree(block);
}

TEST_F(BuilderTest, AlertingNamesTheCallsChannel) {
  call.callReference = 0x81;
  // Channel 1 goes out as 89 and, in the tests with channel 2, as 8A: the channel number in the
  // low bits of 88.
  call.bChannel = 1;
  ASSERT_EQ(L3BuildAlerting(&call, FacilityAndUserUser(), &built), L3_OK);
  EXPECT_EQ(Hex(MessageBytes(built)), "08 01 81 01 18 01 89 1C 06 91 A2 03 02 01 01 7E 02 04 41");
}

TEST_F(BuilderTest, ConnectCarriesTheConnectedNumberInCodeset0) {
  call.callReference = 0x81;
  call.bChannel = 2;
  ASSERT_EQ(L3BuildConnect(&call, FullResponse(), FacilityAndUserUser(), &built), L3_OK);
  // The connected number 4C and its subaddress 4D sit between 1C and 7C because the elements go in
  // ascending order of identifier.
  EXPECT_EQ(Hex(MessageBytes(built)),
            "08 01 81 07 18 01 8A 1C 06 91 A2 03 02 01 01 4C 03 81 35 36 4D 02 80 52 7C 02 80 90 7E 02 04 41");
}

TEST_F(BuilderTest, ConnectOfProtocol23CarriesTheConnectedNumberInCodeset5) {
  controller.LineFlags = LINE_FLAG_PROTOCOL_23;
  call.callReference = 0x81;
  call.bChannel = 2;
  ASSERT_EQ(L3BuildConnect(&call, FullResponse(), FacilityAndUserUser(), &built), L3_OK);
  // 95 is a locking shift to codeset 5, so the elements after it are read there: the first 7C is
  // the low layer compatibility and the second the connected number. The shift has to follow the
  // codeset 0 elements, or those would be read in codeset 5 as well.
  EXPECT_EQ(Hex(MessageBytes(built)),
            "08 01 81 07 18 01 8A 1C 06 91 A2 03 02 01 01 7C 02 80 90 7E 02 04 41 95 7C 03 81 35 36 7D 02 80 52");
  // Read back, both land in the slots of the connected number and subaddress.
  const Parsed parsed = Parse(MessageBytes(built), L3_PROTOCOL_DSS1);
  EXPECT_EQ(parsed.descriptor.flags, 0);
  EXPECT_EQ(Hex(SlotContents(parsed.descriptor.ies[SLOT_CONNECTED_NUMBER])), "81 35 36");
  EXPECT_EQ(Hex(SlotContents(parsed.descriptor.ies[SLOT_CONNECTED_SUBADDRESS])), "80 52");
  EXPECT_EQ(Hex(SlotContents(parsed.descriptor.ies[SLOT_LOW_LAYER_COMPATIBILITY])), "80 90");
}

// cause is what the caller asks for; callCause is what the call record should hold afterwards,
// which is also the one sent.
struct DisconnectCase {
  const char* name;
  USHORT state;
  USHORT cause;
  const char* bytes;
  USHORT callCause;
};

class DisconnectTest : public CallFixture, public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(DisconnectTest, SendsTheCauseTheStateAllows) {
  call.callState = GetParam().state;
  ASSERT_EQ(L3BuildDisconnect(&call, GetParam().cause, FacilityAndUserUser(), &built), L3_OK);
  EXPECT_EQ(Hex(MessageBytes(built)), GetParam().bytes);
  EXPECT_EQ(call.cause, GetParam().callCause);
}

// A cause goes out with the top bit set: 31 gives 9F and 16 gives 90. In state 7 the given 17 is
// replaced by 21, sent as 95.
INSTANTIATE_TEST_SUITE_P(
    Causes, DisconnectTest,
    ::testing::Values(
        DisconnectCase{"cause given", 10, 31, "08 01 01 45 08 02 80 9F 1C 06 91 A2 03 02 01 01 7E 02 04 41", 31},
        DisconnectCase{"no cause is normal clearing", 10, 0,
                       "08 01 01 45 08 02 80 90 1C 06 91 A2 03 02 01 01 7E 02 04 41", 16},
        DisconnectCase{"call received rejects", 7, 17,
                       "08 01 01 45 08 02 80 95 1C 06 91 A2 03 02 01 01 7E 02 04 41", 21}),
    testsupport::RowName{});

TEST_F(BuilderTest, ReleaseOfACallTakesItsCause) {
  L3SendRelease(&call, 0);
  L3SendRelease(&call, 102);
  const std::vector<Posted> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(PostedMessage(posted[0]), "08 01 01 4D");
  EXPECT_EQ(PostedMessage(posted[1]), "08 01 01 4D 08 02 80 E6");
  for (const Posted& p : posted) {
    EXPECT_EQ(p.instanceId, kLink);
    EXPECT_EQ(p.message->kind, DL_KIND_CALL);
    EXPECT_EQ(p.message->instanceId, kCallInstance);
    L3MsgFree(p.message);
  }
  EXPECT_EQ(call.cause, 102);
}

TEST_F(BuilderTest, AnswersForUnknownCallsGoBeforeTheLinksRelease) {
  L3SendReleaseForCallRef(kLink, 0x85, 81);
  L3SendReleaseComplete(kLink, 0x05, 0);
  const std::vector<Posted> posted = TakePosted();
  // Each sender posts its message first and the release request second, so the order is message,
  // release, message, release. Cause 81 goes out as D1, and the 0 given for RELEASE COMPLETE
  // becomes 16, sent as 90.
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(PostedMessage(posted[0]), "08 01 85 4D 08 02 80 D1");
  EXPECT_EQ(posted[1].primitive, L2_LINK_REQUEST);
  EXPECT_EQ(posted[1].parameter, DL_RELEASE_REQUEST);
  EXPECT_EQ(PostedMessage(posted[2]), "08 01 05 5A 08 02 80 90");
  EXPECT_EQ(posted[3].parameter, DL_RELEASE_REQUEST);
  for (const Posted& p : {posted[0], posted[2]}) {
    EXPECT_EQ(p.message->kind, DL_KIND_BEFORE_RELEASE);
    EXPECT_EQ(p.message->instanceId, 0);
    L3MsgFree(p.message);
  }
}

TEST_F(BuilderTest, StatusReportsWaitingForTheLinkAsState1) {
  // L3_STATE_WAIT_LINK leaves 1 when divided by 64, so 14 01 01 is expected; cause 30 is sent as
  // 9E.
  L3SendStatus(kLink, 0x81, 30, L3_STATE_WAIT_LINK);
  const std::vector<Posted> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(PostedMessage(posted[0]), "08 01 81 7D 08 02 80 9E 14 01 01");
  EXPECT_EQ(posted[0].message->kind, DL_KIND_CALL);
  L3MsgFree(posted[0].message);
}

TEST_F(BuilderTest, RestartAcknowledgeCopiesTheRestartsChannelAndClass) {
  // The RESTART comes with reference 00 and is answered with 80, the flag bit marking the side
  // that did not choose the reference. Elements 18 and 79 are copied when present; the bare
  // RESTART gets a header alone.
  const Parsed restart = Parse({0x08, 0x01, 0x00, 0x46, 0x18, 0x01, 0x89, 0x79, 0x01, 0x80}, 1);
  const Parsed bare = Parse({0x08, 0x01, 0x00, 0x46}, 1);
  L3SendRestartAck(kLink, &restart.descriptor);
  L3SendRestartAck(kLink, &bare.descriptor);
  const std::vector<Posted> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(PostedMessage(posted[0]), "08 01 80 4E 18 01 89 79 01 80");
  EXPECT_EQ(PostedMessage(posted[1]), "08 01 80 4E");
  for (const Posted& p : posted) L3MsgFree(p.message);
}

TEST_F(BuilderTest, SetupAcknowledgeNamesTheChannel) {
  call.callReference = 0x81;
  call.bChannel = 2;
  L3SendSetupAck(&call);
  const std::vector<Posted> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(PostedMessage(posted[0]), "08 01 81 0D 18 01 8A");
  L3MsgFree(posted[0].message);
}

// One INFORMATION request: the protocol and call state decide whether number and keypad are sent,
// kept or refused. sent is what goes out and overflowAfter what the call still holds.
struct InfoCase {
  const char* name;
  USHORT protocol;
  USHORT state;
  Bytes number;
  Bytes keypad;
  Bytes overflow;  // kept before the request
  USHORT result;
  const char* sent;  // empty: nothing goes out
  const char* overflowAfter;
};

class InfoRequestTest : public CallFixture, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoRequestTest, SendsOrKeepsTheCharacters) {
  const InfoCase& row = GetParam();
  controller.DProtocol = row.protocol;
  call.callState = row.state;
  if (!row.overflow.empty()) {
    // The overflow lives in a pool block owned by the call, since the code under test may replace
    // or free it.
    call.overflow = static_cast<UCHAR*>(SyncPoolAlloc(static_cast<ULONG>(row.overflow.size())));
    std::copy(row.overflow.begin(), row.overflow.end(), call.overflow);
    call.overflowLength = static_cast<USHORT>(row.overflow.size());
  }
  L3AdditionalInfo info{};
  info.keypadFacility = Ref(row.keypad);
  EXPECT_EQ(testsupport::HexNumber(L3InfoRequest(&call, Ref(row.number), info), 4),
            testsupport::HexNumber(row.result, 4));
  const std::vector<Posted> posted = TakePosted();
  std::string sent;
  for (const Posted& p : posted) {
    sent += PostedMessage(p);
    EXPECT_EQ(p.message->kind, DL_KIND_CALL);
    L3MsgFree(p.message);
  }
  EXPECT_EQ(sent, row.sent);
  EXPECT_EQ(Hex({call.overflow, call.overflowLength}), row.overflowAfter);
}

// In state 1 DSS1 refuses the request, yet with an overflow already waiting the new characters are
// appended: 31 32 gains 39. NI-1 sends the digits in state 1 as keypad 2C without the number's
// first octet, and DMS-100 sends keypad and number as two separate 2C elements.
INSTANTIATE_TEST_SUITE_P(
    Requests, InfoRequestTest,
    ::testing::Values(
        InfoCase{"DSS1 overlap sending", 1, 2, {0x81, '5'}, {}, {}, L3_OK, "08 01 01 7B 70 02 81 35", ""},
        InfoCase{"DSS1 keypad", 1, 3, {}, {'*', '1'}, {}, L3_OK, "08 01 01 7B 2C 02 2A 31", ""},
        InfoCase{"DSS1 in state 1", 1, 1, {0x81, '5'}, {}, {}, L3_NOT_IN_THIS_STATE, "", ""},
        InfoCase{"DSS1 in state 1 adds to the overflow", 1, 1, {0x80, '9'}, {}, {0xA1, '1', '2'},
                 L3_NOT_IN_THIS_STATE, "", "81 31 32 39"},
        InfoCase{"DSS1 in state 19", 1, 19, {}, {}, {}, L3_NOT_IN_THIS_STATE, "", ""},
        InfoCase{"NI-1 number as keypad in state 1", 10, 1, {0x81, '4', '2'}, {}, {}, L3_OK,
                 "08 01 01 7B 2C 02 34 32", ""},
        InfoCase{"NI-1 without number in state 1", 10, 1, {}, {}, {}, L3_NOT_IN_THIS_STATE, "", ""},
        InfoCase{"DMS-100 keypad and number", 6, 3, {0x81, '4'}, {'#'}, {}, L3_OK, "08 01 01 7B 2C 01 23 2C 01 34",
                 ""}),
    testsupport::RowName{});

TEST_F(BuilderTest, OverflowGrowsNoLargerThanOneInformationCarries) {
  call.callState = 1;
  call.overflow = static_cast<UCHAR*>(SyncPoolAlloc(L3_OVERFLOW_MAX));
  call.overflowLength = L3_OVERFLOW_MAX;
  std::fill(call.overflow, call.overflow + L3_OVERFLOW_MAX, '1');
  // A full overflow refuses one more character and keeps its length, because one INFORMATION must
  // be able to carry the whole of it.
  EXPECT_EQ(L3InfoRequest(&call, Ref({0x80, '2'}), {}), L3_IE_TOO_LONG);
  EXPECT_EQ(call.overflowLength, L3_OVERFLOW_MAX);
  call.callState = 2;
  L3SendOverflow(&call);
  const std::vector<Posted> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u) << "the largest overflow still fits one INFORMATION";
  EXPECT_EQ(posted[0].message->end, 4 + 2 + L3_OVERFLOW_MAX);
  L3MsgFree(posted[0].message);
}

// request is the count octet and what follows it; sent is the same without the count.
struct RawCase {
  const char* name;
  Bytes request;
  std::string sent;  // empty: refused
};

class RawMessageTest : public CallFixture, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawMessageTest, SendsAWellFormedRequestUnchanged) {
  const bool accepted = L3SendRaw(GetParam().request, kLink);
  const std::vector<Posted> posted = TakePosted();
  std::string sent;
  for (const Posted& p : posted) {
    sent += PostedMessage(p);
    EXPECT_EQ(p.message->kind, DL_KIND_BEFORE_RELEASE);
    EXPECT_EQ(p.message->instanceId, 0);
    L3MsgFree(p.message);
  }
  EXPECT_EQ(sent, GetParam().sent);
  EXPECT_EQ(accepted, !GetParam().sent.empty());
}

// The longest request: a count of 255 and that many octets.
Bytes LongestRaw() {
  // 255 is the largest count one octet can hold; with the count itself the request is 256 octets
  // long.
  Bytes request{255, 0x08, 0x01, 0x01, 0x7B};
  request.resize(256, 0x41);
  return request;
}

// The refused rows each break one condition: a count of 7 with 4 octets behind it, a reference of
// 3 octets, a count of 3 where a two-octet reference needs 5, no octets at all, and a count of 2,
// below the least header of 3.
INSTANTIATE_TEST_SUITE_P(
    Requests, RawMessageTest,
    ::testing::Values(RawCase{"management message", {0x06, 0x08, 0x01, 0x00, 0x00, 0xF7, 0x96},
                              "08 01 00 00 F7 96"},
                      RawCase{"dummy call reference", {0x05, 0x08, 0x00, 0x7B, 0x3A, 0x00}, "08 00 7B 3A 00"},
                      RawCase{"two reference octets", {0x05, 0x08, 0x02, 0x00, 0x01, 0x05}, "08 02 00 01 05"},
                      RawCase{"count beyond the request", {0x07, 0x08, 0x01, 0x01, 0x05}, ""},
                      RawCase{"reference of three octets", {0x06, 0x08, 0x03, 0x00, 0x00, 0x01, 0x05}, ""},
                      RawCase{"header cut short", {0x03, 0x08, 0x02, 0x00}, ""},
                      RawCase{"empty request", {}, ""},
                      RawCase{"longest request", LongestRaw(), Hex({LongestRaw().data() + 1, 255})},
                      RawCase{"count below the header", {0x02, 0x08, 0x00}, ""}),
    testsupport::RowName{});

}  // namespace
