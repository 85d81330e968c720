/*
 * Drives a link through the fixture's stack requests, layer-1 events, network frames and clock,
 * then checks the frames sent, the addresses registered, the indications and the link's fields.
 * Sent frames are compared as hex text of three characters an octet, so substr(0, 11) is the first
 * four octets and substr(18) starts at the seventh, past the two reference octets that depend on
 * the clock. The cases go from assignment and timeouts through checks, removal and verification to
 * a fixed TEI.
 */
#include "tei_management.h"

#include <gtest/gtest.h>

#include "lapd_test_fixture.h"
#include "testsupport/row_name.h"

namespace {

using TeiManagementTest = LapdLinkFixture;

TEST_F(TeiManagementTest, EstablishRequestAsksForATeiAndTheAssignedOneIsRegisteredThenTheLinkIsSetUp) {
  const USHORT id = CreateLink();
  EXPECT_EQ(addresses, (std::vector<std::string>{"+63/127", "+0/127"}));
  StackPost(id, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
  Drain();
  EXPECT_EQ(activationRequests, 1);
  EXPECT_TRUE(frames.empty()) << "nothing goes out before layer 1 is active";
  Layer1Says(id, L1_ACTIVATED);
  ASSERT_EQ(frames.size(), 1u);
  const USHORT ri = Link(id).ri;
  // The reference goes out low octet first, then the message type 01 and the group value FF, since
  // the link has no TEI yet to name.
  EXPECT_EQ(frames[0].octets, "FC FF 03 0F " + testsupport::HexNumber(ri & 0xFF, 2) + " " +
                                  testsupport::HexNumber(ri >> 8, 2) + " 01 FF");
  AssignTei(64);
  EXPECT_EQ(Link(id).tei, 64);
  EXPECT_EQ(Link(id).sapi, 0);
  EXPECT_EQ(addresses.back(), "+0/64");
  EXPECT_EQ(indications, (std::vector<Indication>{{id, DL_TEI_ASSIGNED, 0}}));
  EXPECT_EQ(frames.back().octets, "00 81 7F") << "SABME P=1 to TEI 64";
  Network({0x00, 0x81, 0x73});
  EXPECT_EQ(Link(id).linkState, 6);
  EXPECT_EQ(indications.back(), (Indication{id, DL_ESTABLISH_CONF, 0}));
}

TEST_F(TeiManagementTest, UnansweredRequestsGoOutTwoSecondsApartAndTheLinkGivesUpAtSixSeconds) {
  const USHORT id = CreateLink();
  StackPost(id, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
  Drain();
  Layer1Says(id, L1_ACTIVATED);
  // Requests go out at 0, 2050 and 4100 ms; the third expiry at 6150 ms ends the attempt, so 7000
  // ms covers it with room to spare.
  RunFor(7000);
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].octets.substr(0, 11), "FC FF 03 0F");
    EXPECT_EQ(frames[i].octets.substr(18), "01 FF");
  }
  EXPECT_EQ(frames[1].atMs - frames[0].atMs, 2050u);
  EXPECT_EQ(frames[2].atMs - frames[1].atMs, 2050u);
  EXPECT_EQ(Link(id).linkState, 0);
  EXPECT_EQ(Link(id).teiState, 0);
  EXPECT_EQ(indications, (std::vector<Indication>{{id, DL_RELEASE_IND, DL_INFO_LINK_DOWN}}));
  EXPECT_EQ(discards, 1);
}

// One identity assignment from the network: ai is the TEI before shifting, and taken tells whether
// the link should accept it.
struct AssignedCase {
  std::string name;
  bool sameRi;
  UCHAR ai;
  bool taken;
};

void PrintTo(const AssignedCase& row, std::ostream* out) { *out << row.name; }

class TeiAssignedCheck : public LapdLinkFixture, public ::testing::WithParamInterface<AssignedCase> {};

TEST_P(TeiAssignedCheck, TakesOnlyItsOwnRiAndAUserTei) {
  const AssignedCase& row = GetParam();
  const USHORT id = CreateLink();
  StackPost(id, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
  Drain();
  Layer1Says(id, L1_ACTIVATED);
  const USHORT ri = row.sameRi ? Link(id).ri : static_cast<USHORT>(Link(id).ri + 1);
  Network({0xFE, 0xFF, 0x03, 0x0F, static_cast<UCHAR>(ri & 0xFF), static_cast<UCHAR>(ri >> 8), 0x02,
           static_cast<UCHAR>((row.ai << 1) | 1)});
  // 127 is the group value a link keeps while it has no TEI, and state 1 means it still waits for
  // an assignment.
  EXPECT_EQ(Link(id).tei, row.taken ? row.ai : 127);
  EXPECT_EQ(Link(id).teiState, row.taken ? 2 : 1);
}

// The TEIs 64 and 126 are the ends of the accepted range, with 63 and 127 just outside it.
INSTANTIATE_TEST_SUITE_P(Rows, TeiAssignedCheck,
                         ::testing::Values(AssignedCase{"tei 64", true, 64, true},
                                           AssignedCase{"tei 126", true, 126, true},
                                           AssignedCase{"tei 127", true, 127, false},
                                           AssignedCase{"tei 63", true, 63, false},
                                           AssignedCase{"another ri", false, 64, false}),
                         testsupport::RowName{});

TEST_F(TeiManagementTest, TwoLinksAskingInTheSameMillisecondAreToldApartByRi) {
  const USHORT first = CreateLink(0, 0xFFFF, 0);
  const USHORT second = CreateLink(0, 0xFFFF, 1, false);
  for (USHORT id : {first, second}) {
    StackPost(id, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
    Drain();
    Layer1Says(id, L1_ACTIVATED);
  }
  // Both read the same tick, so the references differ by the link index alone.
  EXPECT_EQ(Link(second).ri, Link(first).ri + 1);
  const USHORT ri = Link(second).ri;
  // 0x85 carries TEI 66, since (66 << 1) | 1 is 133. The first link ignores it because the
  // reference is not its own.
  Network({0xFE, 0xFF, 0x03, 0x0F, static_cast<UCHAR>(ri & 0xFF), static_cast<UCHAR>(ri >> 8), 0x02, 0x85});
  EXPECT_EQ(Link(first).tei, 127);
  EXPECT_EQ(Link(second).tei, 66);
  const USHORT firstRi = Link(first).ri;
  // TEI 65 goes to the first link by its reference; the second already holds 66 and now compares
  // TEIs instead.
  Network({0xFE, 0xFF, 0x03, 0x0F, static_cast<UCHAR>(firstRi & 0xFF), static_cast<UCHAR>(firstRi >> 8), 0x02, 0x83});
  EXPECT_EQ(Link(first).tei, 65);
  EXPECT_EQ(Link(second).tei, 66);
}

TEST_F(TeiManagementTest, CheckRequestForAllIsAnsweredWithTheLinksTei) {
  const USHORT id = EstablishedLink();
  Network({0xFE, 0xFF, 0x03, 0x0F, 0x00, 0x00, 0x04, 0xFF});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].octets.substr(0, 11), "FC FF 03 0F");
  EXPECT_EQ(frames[0].octets.substr(18), "05 81");
  // 0x85 names TEI 66 while this link holds 64, so AddressedToLink refuses it.
  Network({0xFE, 0xFF, 0x03, 0x0F, 0x00, 0x00, 0x04, 0x85});
  EXPECT_EQ(frames.size(), 1u) << "a check of another TEI is not answered";
  EXPECT_EQ(Link(id).teiState, 2);
}

TEST_F(TeiManagementTest, RemoveWhileEstablishedReleasesTheLinkAndRequestsANewTei) {
  const USHORT id = EstablishedLink();
  Network({0xFE, 0xFF, 0x03, 0x0F, 0x00, 0x00, 0x06, 0x81});
  EXPECT_EQ(Link(id).linkState, 0);
  // TeiRemove goes with state 0, and RequestNewTei then raises TEI_EV_NEEDED, which moves the link
  // to 1.
  EXPECT_EQ(Link(id).teiState, 1) << "a new TEI is asked for at once";
  EXPECT_EQ(indications, (std::vector<Indication>{{id, DL_RELEASE_IND, DL_INFO_LINK_DOWN}}));
  EXPECT_EQ(addresses.back(), "-0/64");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].octets.substr(18), "01 FF") << "a new identity request";
}

TEST_F(TeiManagementTest, UaWithFinalBitWhileEstablishedVerifiesAnAutomaticTei) {
  const USHORT id = EstablishedLink();
  // A UA the link did not ask for raises error C, and the error table answers it with
  // TEI_EV_VERIFY.
  Network({0x00, 0x81, 0x73});
  EXPECT_EQ(mdlErrors, (std::vector<USHORT>{MDL_ERROR_C}));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].octets, "FC FF 03 0F 00 00 07 81");
  EXPECT_EQ(Link(id).teiState, 3);
  // The network answers the verify with a check of that TEI.
  Network({0xFE, 0xFF, 0x03, 0x0F, 0x00, 0x00, 0x04, 0x81});
  EXPECT_EQ(Link(id).teiState, 2);
  EXPECT_EQ(frames.back().octets.substr(18), "05 81");
}

TEST_F(TeiManagementTest, UnansweredVerifyIsSentTwiceThenTheTeiIsGivenUp) {
  const USHORT id = EstablishedLink();
  Network({0x00, 0x81, 0x73});
  // Two T202 periods of 2050 ms: the first expiry repeats the verify and the second removes the
  // TEI and asks again.
  RunFor(4100);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0].octets, "FC FF 03 0F 00 00 07 81");
  EXPECT_EQ(frames[1].octets, "FC FF 03 0F 00 00 07 81");
  EXPECT_EQ(frames[2].octets.substr(18), "01 FF") << "a new identity request";
  EXPECT_EQ(Link(id).tei, 127);
}

TEST_F(TeiManagementTest, FixedTeiIsTakenWithoutAnyExchangeAndIsNeverVerified) {
  const USHORT id = CreateLink(0, 70);
  EXPECT_EQ(Link(id).tei, 70);
  EXPECT_EQ(Link(id).teiState, 4);
  EXPECT_EQ(Link(id).linkState, 3);
  EXPECT_EQ(addresses, (std::vector<std::string>{"+0/70", "+63/127", "+0/127"}));
  StackPost(id, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
  Drain();
  Layer1Says(id, L1_ACTIVATED);
  EXPECT_EQ(FrameOctets(), (std::vector<std::string>{"00 8D 7F"}));
  Network({0x00, 0x8D, 0x73});
  // The first UA completes the setup and the second raises error C; state 4 has no row for
  // TEI_EV_VERIFY, so no frame follows.
  Network({0x00, 0x8D, 0x73});
  EXPECT_EQ(mdlErrors, (std::vector<USHORT>{MDL_ERROR_C}));
  EXPECT_EQ(frames.size(), 1u) << "no verify for a fixed TEI";
}

}  // namespace
