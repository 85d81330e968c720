/*
 * Drives whole LAPD links through their state machines by playing user requests, network frames,
 * layer-1 events and elapsed time, then compares the exact octets sent, what users were told and
 * the link's own fields. Most tests begin with EstablishedLink, which empties the records of
 * frames, indications and management errors, so expectations cover only what follows. The frame
 * record keeps growing until a test clears it, hence later expectations repeat earlier frames.
 * Time advances only in RunFor, in steps of 50 ms.
 */
#include <gtest/gtest.h>

#include "lapd_machine.h"
#include "lapd_test_fixture.h"
#include "mdl_errors.h"
#include "testsupport/row_name.h"

namespace {

using LapdDataLinkTest = LapdLinkFixture;

// A section header keeps its row count in the event field, and its rows follow it directly. A
// header with event 3 is thus followed by three rows, and the next header lies four entries on; a
// header with count 0 ends the table.
int RowsOf(const StateTable* table, int* sections) {
  int rows = 0;
  *sections = 0;
  for (const StateTableRow* header = table; header->event != 0; header += header->event + 1) {
    rows += header->event;
    ++*sections;
  }
  return rows;
}

// The totals are fixed on purpose: adding or dropping a table row has to be matched here.
TEST(LapdTables, HoldEveryRowOfTheirMachines) {
  int sections = 0;
  EXPECT_EQ(RowsOf(LapdStateTable, &sections), 147);
  EXPECT_EQ(sections, 8);
  EXPECT_EQ(RowsOf(MdlErrorTable, &sections), 15);
  EXPECT_EQ(sections, 1);
}

TEST_F(LapdDataLinkTest, IFramesBothWaysOnASignallingLinkKeepOneOutstanding) {
  const USHORT id = EstablishedLink();
  EXPECT_EQ(Link(id).windowK, 1);
  SendData(id, {0x08, 0x01, 0x01, 0x05});
  // Held back, since the window is 1 and frame 0 is still unacknowledged; the RR below lets it go.
  SendData(id, {0x08, 0x01, 0x02, 0x05});
  EXPECT_EQ(FrameOctets(), (std::vector<std::string>{"00 81 00 00 08 01 01 05"}));
  Network({0x00, 0x81, 0x01, 0x02});  // RR response N(R)=1
  // Sequence numbers sit above the lowest bit of their octet, so N(S)=1 shows as 02 in the third
  // octet.
  EXPECT_EQ(FrameOctets(), (std::vector<std::string>{"00 81 00 00 08 01 01 05", "00 81 02 00 08 01 02 05"}));
  // The network's I frame N(S)=0 N(R)=2: delivered, acknowledged by RR.
  Network({0x02, 0x81, 0x00, 0x04, 0x08, 0x01, 0x81, 0x07});
  EXPECT_EQ(data, (std::vector<std::string>{"1 0 08 01 81 07"}));
  EXPECT_EQ(frames.back().octets, "02 81 01 02");
  EXPECT_EQ(Link(id).va, 2);
  EXPECT_EQ(Link(id).iQueue, nullptr) << "acknowledged frames are freed";
}

TEST_F(LapdDataLinkTest, PacketLinkSendsThreeFramesBeforeAnAcknowledgement) {
  const USHORT id = CreateLink(LINK_PACKET, 0xFFFF, 0, false);
  EXPECT_EQ(addresses, (std::vector<std::string>{"+63/127"}));
  EXPECT_EQ(Link(id).windowK, 3);
  // The bind word 0x10A1 carries SAPI 16 in its high byte, TEI 80 in bits 1 to 7 and the fixed-TEI
  // flag in bit 0. No identity request is therefore played. The connection is null, so nobody is
  // told of the link coming up.
  StackPost(id, L2_BIND_PACKET, 0x1000 | (80 << 1) | 1, 0);
  Drain();
  StackPost(id, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
  Drain();
  Layer1Says(id, L1_ACTIVATED);
  EXPECT_EQ(FrameOctets(), (std::vector<std::string>{"40 A1 7F"})) << "SABME on SAPI 16, TEI 80";
  Network({0x40, 0xA1, 0x73});
  frames.clear();
  // The fourth message must wait: three frames fill the window until N(R)=3 acknowledges them all.
  for (UCHAR n = 0; n < 4; ++n) SendData(id, {0x10, n});
  EXPECT_EQ(FrameOctets(), (std::vector<std::string>{"40 A1 00 00 10 00", "40 A1 02 00 10 01", "40 A1 04 00 10 02"}));
  Network({0x40, 0xA1, 0x01, 0x06});  // RR response N(R)=3
  EXPECT_EQ(frames.back().octets, "40 A1 06 00 10 03");
}

TEST_F(LapdDataLinkTest, IdleLinkAsksThePeerAfterT203) {
  const USHORT id = EstablishedLink();
  RunFor(10100);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].octets, "00 81 01 01") << "RR command P=1";
  // State 7 lasts while the poll is unanswered; the response with F=1 brings the link back to 6,
  // multiple-frame established.
  EXPECT_EQ(Link(id).linkState, 7);
  Network({0x00, 0x81, 0x01, 0x01});  // RR response F=1
  EXPECT_EQ(Link(id).linkState, 6);
}

// Frames 1 and 2 arrive ahead of frame 0 and are dropped, so only frame 0 reaches layer 3 and N(R)
// moves no further than 1. The reject exception keeps the second gap from causing another REJ and
// ends once the expected frame arrives.
TEST_F(LapdDataLinkTest, SequenceErrorIsAnsweredWithOneRejectAndTheRetransmissionIsTaken) {
  const USHORT id = EstablishedLink();
  Network({0x02, 0x81, 0x02, 0x00, 0x08, 0x02});  // N(S)=1, frame 0 was lost
  EXPECT_EQ(FrameOctets(), (std::vector<std::string>{"02 81 09 00"})) << "REJ response N(R)=0";
  Network({0x02, 0x81, 0x04, 0x00, 0x08, 0x03});  // N(S)=2: no second REJ
  EXPECT_EQ(frames.size(), 1u);
  Network({0x02, 0x81, 0x00, 0x01, 0x08, 0x01});  // N(S)=0 P=1
  EXPECT_EQ(data, (std::vector<std::string>{"1 0 08 01"}));
  EXPECT_EQ(frames.back().octets, "02 81 01 03") << "RR response N(R)=1 F=1";
  EXPECT_EQ(Link(id).rejectException, 0);
}

TEST_F(LapdDataLinkTest, RejectFromThePeerResendsEveryFrameFromItsNr) {
  // The wider window lets both frames be outstanding; with a window of 1 there would be just one
  // to resend.
  const USHORT id = EstablishedLink(LINK_WINDOW_7);
  SendData(id, {0xA0});
  SendData(id, {0xA1});
  Network({0x00, 0x81, 0x09, 0x00});  // REJ response N(R)=0
  EXPECT_EQ(mdlErrors, (std::vector<USHORT>{MDL_ERROR_A}));
  EXPECT_EQ(FrameOctets(), (std::vector<std::string>{"00 81 00 00 A0", "00 81 02 00 A1", "00 81 00 00 A0",
                                                     "00 81 02 00 A1"}));
}

TEST_F(LapdDataLinkTest, ReceiverNotReadyHoldsTheSenderUntilReceiverReady) {
  const USHORT id = EstablishedLink();
  Network({0x00, 0x81, 0x05, 0x00});  // RNR response N(R)=0
  SendData(id, {0xB0});
  EXPECT_TRUE(frames.empty());
  // It acknowledges nothing new; ending the peer's busy condition is enough to release the queued
  // frame.
  Network({0x00, 0x81, 0x01, 0x00});  // RR response N(R)=0
  EXPECT_EQ(FrameOctets(), (std::vector<std::string>{"00 81 00 00 B0"}));
}

TEST_F(LapdDataLinkTest, FourUnansweredSabmesReleaseTheLinkWithErrorG) {
  const USHORT id = CreateLink();
  StackPost(id, L2_LINK_REQUEST, DL_ESTABLISH_REQUEST, 0);
  Drain();
  Layer1Says(id, L1_ACTIVATED);
  AssignTei(64);
  indications.clear();
  // Assigning the TEI already sent the first SABME and the virtual clock has not moved since, so
  // that frame counts as 0 ms.
  const ULONG first = NowMs();
  RunFor(5000);
  std::vector<ULONG> sabmes;
  for (const SentFrame& frame : frames) {
    // Picks out the SABMEs, because identity frames are recorded in the same list.
    if (frame.octets == "00 81 7F") sabmes.push_back(frame.atMs - first);
  }
  // One SABME and three repeats. Expiry is noticed only in a 50 ms pass, so each time is a
  // multiple of 50.
  EXPECT_EQ(sabmes, (std::vector<ULONG>{0, 1050, 2100, 3150}));
  EXPECT_EQ(Link(id).linkState, 3);
  EXPECT_EQ(mdlErrors, (std::vector<USHORT>{MDL_ERROR_G}));
  EXPECT_EQ(indications, (std::vector<Indication>{{id, DL_RELEASE_IND, DL_INFO_LINK_DOWN}}));
  // The last octet is the TEI with its extension bit: 64 * 2 + 1 = 0x81.
  EXPECT_EQ(frames.back().octets, "FC FF 03 0F 00 00 07 81") << "error G verifies the TEI";
}

TEST_F(LapdDataLinkTest, IdleLinkIsReleasedFifteenSecondsAfterTheReleaseRequest) {
  const USHORT id = EstablishedLink();
  StackPost(id, L2_LINK_REQUEST, DL_RELEASE_REQUEST, 0);
  Drain();
  RunFor(9000);
  // Without this frame T203 would expire before the release delay does, and the first recorded
  // frame would be a poll instead of the DISC.
  Network({0x00, 0x81, 0x01, 0x00});  // keep T203 quiet
  frames.clear();
  // 9000 + 6100 = 15100 ms, just past the delay and still short of T203, which began anew at 9000.
  RunFor(6100);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].octets, "00 81 53") << "DISC P=1";
  Network({0x00, 0x81, 0x73});
  EXPECT_EQ(Link(id).linkState, 3);
  EXPECT_EQ(indications, (std::vector<Indication>{{id, DL_RELEASE_CONF, DL_INFO_LINK_DOWN}}));
}

TEST_F(LapdDataLinkTest, ReleaseRequestWhileAUserHasACallKeepsTheLink) {
  const USHORT id = EstablishedLink();
  userHasCall = true;
  StackPost(id, L2_LINK_REQUEST, DL_RELEASE_REQUEST, 0);
  Drain();
  // Timer numbers start at 1 and id 0 means not running, so the release delay was never started.
  EXPECT_EQ(Link(id).timerIds[LAPD_RELEASE_DELAY - 1], 0);
}

TEST_F(LapdDataLinkTest, ReleaseRequestWithoutLayer3ToAskStartsTheDelay) {
  const USHORT id = EstablishedLink();
  // Takes away the callback that answers for calls. L2AnyUserHasCall then reports none, and the
  // link is treated as idle; SetUp installs the callback again for the next test.
  lapdSeams = {};
  StackPost(id, L2_LINK_REQUEST, DL_RELEASE_REQUEST, 0);
  Drain();
  EXPECT_NE(Link(id).timerIds[LAPD_RELEASE_DELAY - 1], 0);
}

TEST_F(LapdDataLinkTest, LayerOneLossReleasesWithItsOwnCause) {
  const USHORT id = EstablishedLink();
  SendData(id, {0xC0});
  Layer1Says(id, L1_DEACTIVATED);
  EXPECT_EQ(Link(id).linkState, 3);
  // The cause tells users that layer 1 went down, unlike the link-down cause given after
  // unanswered SABMEs.
  EXPECT_EQ(indications, (std::vector<Indication>{{id, DL_RELEASE_IND, DL_INFO_LAYER1_DOWN}}));
  EXPECT_EQ(Link(id).iQueue, nullptr);
}

TEST_F(LapdDataLinkTest, LayerOneLossOnANorthAmericanLineCostsTheTeiAndAsksForANewOne) {
  controller.DProtocol = 10;
  const USHORT id = EstablishedLink();
  Layer1Says(id, L1_DEACTIVATED);
  // 127 is the group TEI, so the link no longer has one of its own.
  EXPECT_EQ(Link(id).tei, 127);
  EXPECT_EQ(Link(id).teiState, 1);
}

TEST_F(LapdDataLinkTest, DataRequestNoStateTakesIsFreed) {
  const USHORT id = EstablishedLink();
  Network({0xFE, 0xFF, 0x03, 0x0F, 0x00, 0x00, 0x06, 0x81});  // removed: state 0, TEI asked for
  // Forces a state in which the data request finds no taker; the message must then be freed and
  // not leak from the pool.
  Link(id).linkState = 1;
  SendData(id, {0xD0});
  LayerDestroyAll();
  Drain();
  EXPECT_TRUE(PoolIsWhole());
}

TEST_F(LapdDataLinkTest, NothingIsLeftInThePoolOnceTheLinkIsDestroyed) {
  const USHORT id = EstablishedLink();
  SendData(id, {0xE0});
  // With a window of 1 the first message is sent but unacknowledged and this one is unsent, so
  // destruction has to free both kinds.
  SendData(id, {0xE1});
  LayerDestroyAll();
  // Destruction may leave messages in the ring, and their pool blocks count as missing until they
  // are delivered.
  Drain();
  EXPECT_TRUE(PoolIsWhole());
}

// One received frame that must cost the link its established state. The status is what layer 1
// reports with the frame, and an mdlError of 0 means that no management error is expected.
struct BadFrameCase {
  std::string name;
  std::vector<UCHAR> octets;
  USHORT status;
  USHORT mdlError;
};

void PrintTo(const BadFrameCase& row, std::ostream* out) { *out << row.name; }

class LapdBadFrame : public LapdLinkFixture, public ::testing::WithParamInterface<BadFrameCase> {};

std::vector<UCHAR> IFrameOf(size_t information, UCHAR cr = 0x02) {
  std::vector<UCHAR> frame{cr, 0x81, 0x00, 0x00};
  frame.resize(4 + information, 0x33);
  return frame;
}

// State 4 with a single SABME shows that the link began establishment again by itself, without a
// request from layer 3.
TEST_P(LapdBadFrame, ReestablishesTheLinkWithItsManagementError) {
  const BadFrameCase& row = GetParam();
  const USHORT id = EstablishedLink();
  Network(row.octets, row.status);
  EXPECT_EQ(mdlErrors, row.mdlError != 0 ? std::vector<USHORT>{row.mdlError} : std::vector<USHORT>{});
  EXPECT_EQ(Link(id).linkState, 4);
  EXPECT_EQ(FrameOctets(), (std::vector<std::string>{"00 81 7F"}));
  EXPECT_TRUE(data.empty()) << "nothing of a bad frame reaches layer 3";
}

// Length rows count the whole frame: 257 information octets and 4 of header make 261. The row cut
// by layer 1 has an acceptable length and fails by its status alone. The last row acknowledges up
// to N(R)=5 although nothing was sent.
INSTANTIATE_TEST_SUITE_P(
    Rows, LapdBadFrame,
    ::testing::Values(BadFrameCase{"frmr of 6 octets", {0x00, 0x81, 0x87, 0x00, 0x00, 0x01}, 0, MDL_ERROR_K},
                      BadFrameCase{"frmr of 8 octets", {0x00, 0x81, 0x87, 0x00, 0x00, 0x00, 0x00, 0x01}, 0,
                                   MDL_ERROR_M},
                      BadFrameCase{"rr of 5 octets", {0x00, 0x81, 0x01, 0x00, 0x00}, 0, MDL_ERROR_M},
                      BadFrameCase{"rr of 3 octets", {0x00, 0x81, 0x01}, 0, MDL_ERROR_M},
                      BadFrameCase{"ua of 4 octets", {0x00, 0x81, 0x73, 0x00}, 0, MDL_ERROR_M},
                      BadFrameCase{"i frame of 3 octets", {0x02, 0x81, 0x00}, 0, MDL_ERROR_M},
                      BadFrameCase{"i frame of 261 octets", IFrameOf(257), 0, MDL_ERROR_O},
                      BadFrameCase{"i frame cut by layer 1", IFrameOf(255), 0x02, MDL_ERROR_O},
                      BadFrameCase{"i frame as response", IFrameOf(2, 0x00), 0, MDL_ERROR_L},
                      BadFrameCase{"srej", {0x02, 0x81, 0x0D, 0x00}, 0, MDL_ERROR_L},
                      BadFrameCase{"undefined u frame", {0x02, 0x81, 0x23}, 0, MDL_ERROR_L},
                      BadFrameCase{"tei frame not ui", {0xFE, 0xFF, 0x13, 0x0F, 0, 0, 4, 0xFF}, 0, MDL_ERROR_L},
                      BadFrameCase{"tei frame of 9 octets", {0xFE, 0xFF, 0x03, 0x0F, 0, 0, 4, 0xFF, 0}, 0,
                                   MDL_ERROR_M},
                      BadFrameCase{"dm f0", {0x00, 0x81, 0x0F}, 0, MDL_ERROR_E},
                      BadFrameCase{"nr outside the window", {0x00, 0x81, 0x01, 0x0A}, 0, 0}),
    testsupport::RowName{});

TEST_F(LapdDataLinkTest, LongestWholeIFrameIsDelivered) {
  EstablishedLink();
  Network(IFrameOf(255));
  ASSERT_EQ(data.size(), 1u);
  // Each octet prints as two digits and a separating space, less the last space: 4 + 255 * 3 - 1 =
  // 768 characters.
  EXPECT_EQ(data[0].size(), std::string("1 0 ").size() + 255 * 3 - 1);
}

TEST_F(LapdDataLinkTest, BroadcastUnitDataReachesLayerThreeMarkedAsBroadcast) {
  EstablishedLink();
  // The second octet 0xFF holds the group TEI 127, which sets the broadcast mark; a UI frame has a
  // 3-octet header, so the payload starts at 0x08.
  Network({0x02, 0xFF, 0x03, 0x08, 0x01, 0x01, 0x05});
  EXPECT_EQ(data, (std::vector<std::string>{"0 1 08 01 01 05"}));
}

}  // namespace
