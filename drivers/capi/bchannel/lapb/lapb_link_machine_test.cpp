// The link machine against a scripted peer: set-up both ways, the XID
// exchange, T1 and N2, release. Addresses A = 03 and B = 01: the side that
// sends the first SABM sends its commands with 01. The timer thread looks
// every 50 ms, so each period ends on the pass after it has run out.
#include "lapb_link_machine.h"

#include <gtest/gtest.h>

#include "lapb_test_support.h"

namespace {

using Frames = std::vector<std::string>;
using Primitives = std::vector<USHORT>;

class LapbLinkMachine : public LapbFixture {};

// ExpectNothingHeld at the end proves that the SABM's send block and the UA's receive buffer both
// went back.
TEST_F(LapbLinkMachine, OutgoingSetUpSendsSabmAfterTheLayerBelowAndConfirmsOnUa) {
  Activate(B2_X75, 8, 7);
  FromAbove(BL_ESTABLISH_REQ);
  EXPECT_EQ(Sent(), Frames{"01 3F"});
  EXPECT_EQ(link.linkState, LAPB_OUTGOING_SETUP);
  // 73 is UA with F = 1, matching the P = 1 in 3F. A response carries the address of the command
  // it answers, so this UA comes with 01 as well.
  Peer("01 73");
  EXPECT_EQ(link.linkState, LAPB_INFORMATION_TRANSFER);
  EXPECT_EQ(UpPrimitives(), Primitives{BL_ESTABLISH_CONF});
  EXPECT_EQ(link.subStates, LAPB_RX_NORMAL | LAPB_TX_NORMAL);
  ExpectNothingHeld();
}

TEST_F(LapbLinkMachine, Modulus128SetsUpWithSabme) {
  Activate(B2_X75, 128, 7);
  FromAbove(BL_ESTABLISH_REQ);
  // 7F is SABME with P = 1, the set-up command for extended sequence numbers; a modulus-8 link
  // sends 3F here.
  EXPECT_EQ(Sent(), Frames{"01 7F"});
  Peer("01 3F");  // a SABM on a modulus-128 link is not taken
  EXPECT_EQ(Sent(), Frames{});
  // The SABM left the set-up waiting, so the UA still completes it.
  Peer("01 73");
  EXPECT_EQ(link.linkState, LAPB_INFORMATION_TRANSFER);
}

TEST_F(LapbLinkMachine, UnansweredSabmIsSentEightTimesThenTheLinkReleasesWith3302) {
  Activate(B2_X75, 8, 7);
  FromAbove(BL_ESTABLISH_REQ);
  // With passes every 50 ms a T1 period lasts 1050 ms. The SABMs go out at 0, 1050 and so on up to
  // 7350 ms, so all eight are out by 7900 ms and the link is still waiting.
  RunFor(7900);
  EXPECT_EQ(Sent(), Frames(8, "01 3F"));
  EXPECT_EQ(UpPrimitives(), Primitives{});
  // The eighth period ends at 8400 ms, inside this second run, which reaches 8500 ms.
  RunFor(600);
  EXPECT_EQ(UpPrimitives(), Primitives{BL_RELEASE_IND});
  EXPECT_EQ(releaseReasons, std::vector<USHORT>{0x3302});
  EXPECT_EQ(link.linkState, LAPB_DISCONNECTED);
  EXPECT_EQ(link.t1Timer, 0);
  ExpectNothingHeld();
}

TEST_F(LapbLinkMachine, IncomingSetUpWaitsEightSecondsForTheAnswerFromAbove) {
  Activate(B2_X75, 8, 7);
  Peer("01 3F");
  EXPECT_EQ(UpPrimitives(), Primitives{BL_ESTABLISH_IND});
  // The wait for the answer from above is measured by the same eight T1 periods, ending at 8400
  // ms, but no frame is repeated at each expiry.
  RunFor(7900);
  EXPECT_EQ(Sent(), Frames{}) << "the waiting link sends nothing";
  EXPECT_EQ(UpPrimitives(), Primitives{BL_ESTABLISH_IND});
  RunFor(600);
  EXPECT_EQ(UpPrimitives(), (Primitives{BL_ESTABLISH_IND, BL_RELEASE_IND}));
  EXPECT_EQ(releaseReasons, std::vector<USHORT>{0x3302});
}

TEST_F(LapbLinkMachine, AcceptedIncomingSetUpAnswersUaWithTheSabmsPollBit) {
  Activate(B2_X75, 8, 7);
  // 2F is SABM with P = 0, so the UA must be 63 with F = 0; a SABM of 3F would bring 73.
  Peer("01 2F");
  FromAbove(BL_ESTABLISH_RESP);
  EXPECT_EQ(Sent(), Frames{"01 63"});
  EXPECT_EQ(link.linkState, LAPB_INFORMATION_TRANSFER);
  EXPECT_EQ(UpPrimitives(), Primitives{BL_ESTABLISH_IND}) << "no further indication upward";
}

TEST_F(LapbLinkMachine, RejectedIncomingSetUpAnswersDm) {
  Activate(B2_X75, 8, 7);
  Peer("01 3F");
  // A nonzero first word refuses the call. The block comes from the general heap because the
  // receiver frees it; ExpectNothingHeld fails if it does not.
  auto* info = static_cast<USHORT*>(SyncHeapAlloc(GeneralHeap(), 8));
  *info = 1;
  FromAbove(BL_ESTABLISH_RESP, reinterpret_cast<ULONG_PTR>(info));
  EXPECT_EQ(Sent(), Frames{"01 1F"});
  EXPECT_EQ(link.linkState, LAPB_DISCONNECTED);
  ExpectNothingHeld();
}

TEST_F(LapbLinkMachine, SabmCrossingOursIsAnsweredAndTheLinkWaitsForUa) {
  Activate(B2_X75, 8, 7);
  FromAbove(BL_ESTABLISH_REQ);
  // Takes our own SABM out of the record, so that the next check sees just the answer to the peer.
  Sent();
  Peer("03 3F");  // the peer is an originator too: its commands carry 03
  EXPECT_EQ(Sent(), Frames{"03 73"});
  // Answering the peer's SABM does not complete our set-up; that takes the UA to our own, which
  // carries 01.
  EXPECT_EQ(link.linkState, LAPB_OUTGOING_SETUP);
  Peer("01 73");
  EXPECT_EQ(link.linkState, LAPB_INFORMATION_TRANSFER);
}

TEST_F(LapbLinkMachine, DmWithoutFinalBitIsIgnoredAndWithItEndsTheSetUp) {
  Activate(B2_X75, 8, 7);
  FromAbove(BL_ESTABLISH_REQ);
  // 0F is DM with F = 0. It cannot be the answer to our SABM, which had P = 1, so the set-up goes
  // on; 1F has F = 1 and ends it.
  Peer("01 0F");
  EXPECT_EQ(link.linkState, LAPB_OUTGOING_SETUP);
  Peer("01 1F");
  EXPECT_EQ(link.linkState, LAPB_DISCONNECTED);
  EXPECT_EQ(UpPrimitives(), Primitives{BL_RELEASE_IND});
  EXPECT_EQ(link.t1Timer, 0);
}

TEST_F(LapbLinkMachine, CommandsOutsideInformationTransferAreAnsweredWithDm) {
  Activate(B2_X75, 8, 7);
  Peer("01 11");     // RR command, P = 1
  Peer("01 10 41");  // I frame
  // The control octets 11 and 10 both have the poll bit set, so each DM is 1F, with F = 1.
  EXPECT_EQ(Sent(), (Frames{"01 1F", "01 1F"}));
  Peer("03 11");  // a response: ignored
  EXPECT_EQ(Sent(), Frames{});
  // Refused and ignored frames must give back their receive buffers too, three in this test.
  ExpectNothingHeld();
}

TEST_F(LapbLinkMachine, PeerDiscEndsTheLinkWithUa) {
  EstablishIncoming();
  // The peer sent the first SABM, so its DISC carries 01 and the UA returns the same address.
  Peer("01 53");
  EXPECT_EQ(Sent(), Frames{"01 73"});
  EXPECT_EQ(UpPrimitives(), Primitives{BL_RELEASE_IND});
  EXPECT_EQ(link.linkState, LAPB_DISCONNECTED);
}

TEST_F(LapbLinkMachine, ReleaseFromAboveSendsDiscAndConfirmsOnUa) {
  EstablishIncoming();
  FromAbove(BL_RELEASE_REQ);
  // This side answered the set-up, so its own commands carry 03, unlike the SABM of an outgoing
  // set-up.
  EXPECT_EQ(Sent(), Frames{"03 53"});
  EXPECT_EQ(link.linkState, LAPB_DISCONNECTING);
  Peer("03 73");
  // A release asked for from above ends in a confirmation when the peer answers; without an answer
  // it ends in an indication, as the next test shows.
  EXPECT_EQ(UpPrimitives(), Primitives{BL_RELEASE_CONF});
  EXPECT_EQ(link.linkState, LAPB_DISCONNECTED);
  EXPECT_EQ(link.t1Timer, 0);
}

TEST_F(LapbLinkMachine, UnansweredDiscIsSentEightTimesThenReleasedWith3302) {
  EstablishIncoming();
  FromAbove(BL_RELEASE_REQ);
  // Eight periods of 1050 ms end at 8400 ms, so one run covers all eight DISCs and the release.
  RunFor(8500);
  EXPECT_EQ(Sent(), Frames(8, "03 53"));
  EXPECT_EQ(UpPrimitives(), Primitives{BL_RELEASE_IND});
  EXPECT_EQ(releaseReasons, std::vector<USHORT>{0x3302});
}

TEST_F(LapbLinkMachine, ResetRequestFromAboveHasNoEffectOnTheLink) {
  EstablishIncoming();
  FromAbove(BL_RESET_REQ);
  EXPECT_EQ(Sent(), Frames{});
  EXPECT_EQ(link.linkState, LAPB_INFORMATION_TRANSFER);
}

class LapbXidExchange : public LapbFixture {
 protected:
  void SetUp() override {
    LapbFixture::SetUp();
    // Must follow the base SetUp, which puts ENTITY_NCCI on top. XID is handled with this entity
    // in binding entry 8, while the indications still arrive at ENTITY_NCCI.
    topEntity = ENTITY_MFR;
  }
  // The XID information from above, in a block of the general heap.
  static ULONG_PTR XidBlock() {
    SendBlock* block = Data("");
    // The information needs its own heap block because the link frees it together with the send
    // block; the literal that Data points to could not be freed.
    auto* info = static_cast<UCHAR*>(SyncHeapAlloc(GeneralHeap(), 2));
    info[0] = 0x82;
    info[1] = 0x80;
    block->data = info;
    block->length = 2;
    return reinterpret_cast<ULONG_PTR>(block);
  }
};

TEST_F(LapbXidExchange, UnansweredXidIsSentThreeTimes200MsApartThenSabmFollows) {
  Activate(B2_X75, 8, 7);
  FromAbove(BL_XID_ESTABLISH_REQ, XidBlock());
  EXPECT_EQ(Sent(), Frames{"01 BF 82 80"});
  EXPECT_EQ(link.linkState, LAPB_XID_SENT);
  // An XID period lasts 250 ms with the 50 ms passes, so the repeats go out at 250 and 500 ms.
  RunFor(550);
  EXPECT_EQ(Sent(), (Frames{"01 BF 82 80", "01 BF 82 80"}));
  // The third expiry, at 750 ms, finds the two retries used up and sends the SABM instead.
  RunFor(250);
  EXPECT_EQ(Sent(), Frames{"01 3F"});
  EXPECT_EQ(link.linkState, LAPB_OUTGOING_SETUP);
  // Kept through the repeats, which send the same information, and freed once the SABM takes over.
  EXPECT_EQ(link.xidBlock, nullptr);
  Peer("01 73");
  ExpectNothingHeld();
}

TEST_F(LapbXidExchange, XidResponseGoesUpAndTheSetUpGoesOn) {
  Activate(B2_X75, 8, 7);
  FromAbove(BL_XID_ESTABLISH_REQ, XidBlock());
  Sent();
  // This side is the originator, so a frame with 01 is a response; the same octets sent to a
  // disconnected link are a command, as in the next test.
  Peer("01 BF 01 02 03");
  EXPECT_EQ(UpTexts(BL_XID_CONF), std::vector<std::string>{"01 02 03"});
  EXPECT_EQ(Sent(), Frames{"01 3F"});
  EXPECT_EQ(link.xidTimer, 0);
  Peer("01 73");
  ExpectNothingHeld();
}

TEST_F(LapbXidExchange, XidCommandIsIndicatedAndAnsweredWithTheInformationFromAbove) {
  Activate(B2_X75, 8, 7);
  Peer("01 BF 0A 0B");
  // Only the information goes up, without the address and control octets.
  EXPECT_EQ(UpTexts(BL_XID_IND), std::vector<std::string>{"0A 0B"});
  EXPECT_EQ(link.linkState, LAPB_XID_INDICATED);
  FromAbove(BL_XID_RESP, XidBlock());
  EXPECT_EQ(Sent(), Frames{"01 BF 82 80"});
  Peer("01 BF 0A 0B");  // repeated: answered again
  EXPECT_EQ(Sent(), Frames{"01 BF 82 80"});
  Peer("01 3F");
  EXPECT_EQ(link.linkState, LAPB_INCOMING_SETUP);
  // The answer was kept for repeated XID commands; the peer's SABM ends that need and frees it.
  EXPECT_EQ(link.xidBlock, nullptr);
  FromAbove(BL_ESTABLISH_RESP);
  ExpectNothingHeld();
}

TEST_F(LapbXidExchange, PeerSabmEndsTheXidWaitAndShutdownFreesTheXidBlock) {
  Activate(B2_X75, 8, 7);
  FromAbove(BL_XID_ESTABLISH_REQ, XidBlock());
  Sent();
  Peer("03 3F");  // the peer's own SABM: its commands carry 03 now that this side is the originator
  EXPECT_EQ(link.linkState, LAPB_INCOMING_SETUP);
  // Long enough for the 250 ms XID period to end after the state has changed.
  RunFor(300);
  EXPECT_EQ(Sent(), Frames{}) << "the XID timer's expiry finds no row";
  // In this state the SABM does not free the block: the link owns it until shutdown, which has to
  // release it.
  EXPECT_NE(link.xidBlock, nullptr);
  FromAbove(BL_SHUTDOWN);
  EXPECT_EQ(link.xidBlock, nullptr);
  ExpectNothingHeld();
}

TEST_F(LapbLinkMachine, DataResponseWithNothingPendingIsPassedDownAndCountsNothing) {
  EstablishIncoming();
  BufferDescriptor buffer{};
  buffer.flags = BUFFER_IN_USE;
  buffersOut++;
  FromAbove(BL_DATA_RESP, reinterpret_cast<ULONG_PTR>(&buffer));
  EXPECT_EQ(buffer.flags, 0) << "given back to the controller";
  // The count starts at zero and must not wrap below it.
  EXPECT_EQ(link.receivePending, 0);
  ExpectNothingHeld();
}

TEST_F(LapbLinkMachine, XidIsIgnoredWithoutTheManufacturerEntityOnTop) {
  Activate(B2_X75, 8, 7);
  // The same frame is indicated upward in LapbXidExchange; here the top entity is ENTITY_NCCI, so
  // it just gives back its buffer.
  Peer("01 BF 0A 0B");
  EXPECT_EQ(UpPrimitives(), Primitives{});
  EXPECT_EQ(link.linkState, LAPB_DISCONNECTED);
  ExpectNothingHeld();
}

}  // namespace
