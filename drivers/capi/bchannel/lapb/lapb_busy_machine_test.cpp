// Information transfer against a scripted peer: data both ways, the window,
// REJ, RNR, polling, FRMR. The link answered the peer's SABM: its I frames
// and polls carry 03, its responses 01; the peer's I frames carry 01.
#include "lapb_busy_machine.h"

#include <gtest/gtest.h>

#include "lapb_test_support.h"

namespace {

using Frames = std::vector<std::string>;
using Texts = std::vector<std::string>;
using Primitives = std::vector<USHORT>;

class LapbFlowControl : public LapbFixture {
 protected:
  static USHORT SendSubState() { return link.subStates & LAPB_TX_MASK; }
  static USHORT ReceiveSubState() { return link.subStates & LAPB_RX_MASK; }
};

TEST_F(LapbFlowControl, DataGoesBothWaysAndEachSideAcknowledges) {
  EstablishIncoming();
  SendData("a");
  EXPECT_EQ(Sent(), Frames{"03 00 61"});
  // This frame has N(R) 0, so it brings data without acknowledging a; the RR further down does
  // that.
  Peer("01 00 41 42");
  EXPECT_EQ(UpTexts(BL_DATA_IND), Texts{"AB 0000"});
  EXPECT_EQ(Sent(), Frames{"01 21"}) << "RR with N(R) 1 at once";
  Peer("03 21");
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{"0000 a"});
  EXPECT_EQ(link.t1Timer, 0) << "nothing outstanding";
  // Gives the delivered buffers back through the link; without it the fixture would still count
  // them as held.
  AnswerReceived();
  ExpectNothingHeld();
}

TEST_F(LapbFlowControl, Modulus128CarriesTwoOctetControlFields) {
  EstablishIncoming(128);
  SendData("a");
  EXPECT_EQ(Sent(), Frames{"03 00 00 61"});
  Peer("01 00 02 41");  // N(S) 0, N(R) 1
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{"0000 a"});
  EXPECT_EQ(Sent(), Frames{"01 01 02"});
  AnswerReceived();
  ExpectNothingHeld();
}

TEST_F(LapbFlowControl, WindowOfTwoSendsTwoAndOpensWithEachAcknowledgement) {
  EstablishIncoming(8, 2);
  for (const char* text : {"a", "b", "c", "d", "e"}) SendData(text);
  EXPECT_EQ(Sent(), (Frames{"03 00 61", "03 02 62"}));
  // N(R) 2 covers frames 0 and 1, so outstanding drops to 0 and c and d leave as N(S) 2 and 3,
  // octets 04 and 06. The next RR has N(R) 3 and leaves d outstanding, which makes room for e
  // alone.
  Peer("03 41");
  EXPECT_EQ(Sent(), (Frames{"03 04 63", "03 06 64"})) << "both acknowledged: the next two at once";
  Peer("03 61");
  EXPECT_EQ(Sent(), Frames{"03 08 65"}) << "one acknowledged: one more";
  Peer("03 A1");
  EXPECT_EQ(UpTexts(BL_DATA_CONF), (Texts{"0000 a", "0000 b", "0000 c", "0000 d", "0000 e"}));
  ExpectNothingHeld();
}

TEST_F(LapbFlowControl, RejSendsTheQueueAgainFromTheRejectedFrameAfterAFlush) {
  EstablishIncoming();
  for (const char* text : {"a", "b", "c"}) SendData(text);
  // Sent() hands out the frames so far and forgets them, so the next check sees the repeats only.
  Sent();
  Peer("03 29");  // REJ response, N(R) 1
  EXPECT_EQ(flushes, 1);
  // b and c keep their numbers 1 and 2 when they are sent again; a is confirmed by the N(R) of the
  // REJ.
  EXPECT_EQ(Sent(), (Frames{"03 02 62", "03 04 63"}));
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{"0000 a"});
  Peer("03 61");
  ExpectNothingHeld();
}

TEST_F(LapbFlowControl, OutOfSequenceFramesGiveOneRejUntilPolled) {
  EstablishIncoming();
  // V(R) is 0, so N(S) 1 and then N(S) 2 are out of sequence. The first moves the receive machine
  // to reject-sent, where the second is passed over in silence.
  Peer("01 02 41");
  Peer("01 04 41");
  EXPECT_EQ(Sent(), Frames{"01 09"}) << "one REJ for two frames with P = 0";
  EXPECT_EQ(ReceiveSubState(), LAPB_RX_REJECT_SENT);
  // Octet 14 is N(S) 2 with P = 1. The answer 19 is REJ with F = 1 and still asks for frame 0.
  Peer("01 14 41");
  EXPECT_EQ(Sent(), Frames{"01 19"}) << "a frame with P = 1 gets REJ with F = 1";
  Peer("01 00 41");
  EXPECT_EQ(ReceiveSubState(), LAPB_RX_NORMAL);
  EXPECT_EQ(UpTexts(BL_DATA_IND), Texts{"A 0000"});
  AnswerReceived();
  ExpectNothingHeld();
}

TEST_F(LapbFlowControl, ReceiverBecomesBusyAtTheApplicationsLimitAndRecovers) {
  EstablishIncoming(8, 7, 7);
  // Six frames, N(S) 0 to 5. The first C5 is the answer to the sixth delivery, the second comes
  // from the posted own-busy event.
  for (const char* frame : {"01 00 41", "01 02 41", "01 04 41", "01 06 41", "01 08 41", "01 0A 41"}) Peer(frame);
  EXPECT_EQ(Sent(), (Frames{"01 21", "01 41", "01 61", "01 81", "01 A1", "01 C5", "01 C5"}))
      << "the sixth unanswered block is delivered with RNR, and RNR again";
  EXPECT_EQ(ReceiveSubState(), LAPB_RX_BUSY);
  // V(R) stays at 6 when this frame is refused, which is why the same frame is accepted later.
  Peer("01 0C 41");
  EXPECT_EQ(Sent(), Frames{"01 C5"}) << "a frame while busy is discarded with RNR";
  EXPECT_EQ(UpTexts(BL_DATA_IND).size(), 6u);
  // Six answers bring a single RR: the first clears ownBusy, and the others find it clear.
  AnswerReceived();
  EXPECT_EQ(Sent(), Frames{"01 C1"});
  EXPECT_EQ(ReceiveSubState(), LAPB_RX_REJECT_SENT);
  EXPECT_EQ(link.receivePending, 0);
  Peer("01 0C 41");
  EXPECT_EQ(UpTexts(BL_DATA_IND).size(), 7u) << "the discarded frame comes again and is taken";
  AnswerReceived();
  ExpectNothingHeld();
}

TEST_F(LapbFlowControl, FrameWithBadNrIsDroppedWithoutAnswer) {
  EstablishIncoming();
  // V(A) and V(S) are both 0, so only N(R) 0 is valid. The check comes before V(R) moves and
  // before anything is posted.
  Peer("01 20 41");  // N(R) 1 while nothing was sent
  EXPECT_EQ(Sent(), Frames{});
  EXPECT_EQ(UpPrimitives(), Primitives{});
  EXPECT_EQ(link.vr, 0);
  ExpectNothingHeld();
}

TEST_F(LapbFlowControl, T1ExpiryPollsAndAFinalRrAcknowledgingAllEndsThePoll) {
  EstablishIncoming();
  SendData("a");
  Sent();
  // Long enough for T1 to expire once.
  RunFor(1100);
  EXPECT_EQ(Sent(), Frames{"03 11"}) << "RR command with P = 1";
  EXPECT_EQ(SendSubState(), LAPB_TX_WAITING);
  SendData("b");
  EXPECT_EQ(Sent(), Frames{}) << "no I frame while the poll is outstanding";
  // V(A) becomes 1 and equals V(S), so nothing is repeated and b goes out as frame 1, octet 02.
  Peer("03 31");  // RR response, F = 1, N(R) 1
  EXPECT_EQ(SendSubState(), LAPB_TX_NORMAL);
  EXPECT_EQ(Sent(), Frames{"03 02 62"});
  Peer("03 41");
  EXPECT_EQ(UpTexts(BL_DATA_CONF), (Texts{"0000 a", "0000 b"}));
  ExpectNothingHeld();
}

TEST_F(LapbFlowControl, FinalRrLeavingFramesUnacknowledgedSendsThemAgain) {
  EstablishIncoming();
  SendData("a");
  Sent();
  RunFor(1100);
  Sent();
  // V(A) stays 0 while V(S) is 1, so the final response leads to a repeat of frame 0 under its old
  // number.
  Peer("03 11");  // RR response, F = 1, N(R) 0
  EXPECT_EQ(Sent(), Frames{"03 00 61"});
  EXPECT_EQ(SendSubState(), LAPB_TX_NORMAL);
}

TEST_F(LapbFlowControl, SilentPeerIsPolledEightTimesThenTheLinkDisconnectsAndReleasesWith3302) {
  EstablishIncoming();
  SendData("a");
  // Covers both phases. The first poll comes from the send machine's normal state and seven more
  // from PollAgain; then the link entity takes over and sends DISC, octet 53, eight times.
  RunFor(20000);
  Frames expected{"03 00 61"};
  expected.insert(expected.end(), 8, "03 11");
  expected.insert(expected.end(), 8, "03 53");
  EXPECT_EQ(Sent(), expected);
  EXPECT_EQ(UpPrimitives(), (Primitives{BL_DATA_CONF, BL_RELEASE_IND}));
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{"2001 a"}) << "unacknowledged data is not reported delivered";
  EXPECT_EQ(releaseReasons, std::vector<USHORT>{0x3302});
  EXPECT_EQ(link.linkState, LAPB_DISCONNECTED);
  ExpectNothingHeld();
}

TEST_F(LapbFlowControl, PeerBusyIsPolledAndTheEighthBusyAnswerDisconnects) {
  EstablishIncoming();
  SendData("a");
  Sent();
  Peer("03 05");  // RNR response, N(R) 0
  EXPECT_EQ(Sent(), Frames{"03 11"});
  EXPECT_EQ(SendSubState(), LAPB_TX_WAITING);
  // No time passes here, so T1 brings no further poll. Each RNR with F = 1 uses up one count of
  // busyCounter, and the eighth finds it at zero.
  for (int i = 0; i < 7; ++i) Peer("03 15");
  EXPECT_EQ(Sent(), Frames{}) << "seven busy answers are tolerated";
  Peer("03 15");
  EXPECT_EQ(Sent(), Frames{"03 53"});
  EXPECT_EQ(link.linkState, LAPB_DISCONNECTING);
}

TEST_F(LapbFlowControl, PeerReadyAgainGetsTheFramesItDidNotTake) {
  EstablishIncoming();
  SendData("a");
  Sent();
  Peer("03 05");
  Sent();
  // In the waiting state this is the answer to the poll; as its N(R) is still 0, a is repeated.
  Peer("03 11");  // RR, F = 1, N(R) 0
  EXPECT_EQ(Sent(), Frames{"03 00 61"});
  Peer("03 21");
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{"0000 a"});
  ExpectNothingHeld();
}

TEST_F(LapbFlowControl, PollFromThePeerIsAnsweredWithFinalBit) {
  EstablishIncoming();
  Peer("01 11");  // RR command, P = 1
  EXPECT_EQ(Sent(), Frames{"01 11"});
  // The first 11 below is the response under address 01, the second the link's own poll under 03.
  Peer("01 15");  // RNR command, P = 1: answered, then polled
  EXPECT_EQ(Sent(), (Frames{"01 11", "03 11"}));
  EXPECT_EQ(SendSubState(), LAPB_TX_WAITING);
}

TEST_F(LapbFlowControl, FrmrResetsTheLinkWhichSetsItselfUpAgainAndThenSendsWhatWasQueuedMeanwhile) {
  EstablishIncoming();
  SendData("a");
  EXPECT_EQ(Sent(), Frames{"03 00 61"});
  Peer("03 97 00 00 00");
  EXPECT_EQ(UpPrimitives(), (Primitives{BL_DATA_CONF, BL_RESET_IND}));
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{"2001 a"}) << "the unacknowledged block is refused, once";
  // The link now sets itself up as the originator, so from here its commands carry address 01 and
  // the peer's responses carry 01 too.
  EXPECT_EQ(Sent(), Frames{"01 3F"}) << "SABM as the originator at once: no data waits in state 6";
  EXPECT_EQ(link.linkState, LAPB_OUTGOING_SETUP);
  // The upward record keeps growing otherwise; clearing it lets the later checks see only b and c.
  up.clear();
  SendData("b");
  SendData("c");
  EXPECT_EQ(Sent(), Frames{}) << "no I frame before the link is up again";
  FromAbove(BL_RESET_RESP);
  EXPECT_EQ(Sent(), Frames{}) << "the application's answer to the reset changes nothing";
  Peer("01 73");
  EXPECT_EQ(link.linkState, LAPB_INFORMATION_TRANSFER);
  EXPECT_EQ(Sent(), (Frames{"01 00 62", "01 02 63"})) << "the blocks queued meanwhile, numbered from 0, once";
  EXPECT_EQ(UpPrimitives(), Primitives{}) << "the reset was indicated already";
  Peer("01 41");
  EXPECT_EQ(UpTexts(BL_DATA_CONF), (Texts{"0000 b", "0000 c"}));
  // Time for several T1 periods, so a timer left running after the last acknowledgement would show
  // up as a poll.
  RunFor(3000);
  EXPECT_EQ(Sent(), Frames{}) << "nothing sent twice";
  EXPECT_EQ(UpTexts(BL_DATA_CONF).size(), 2u) << "each confirmed once";
  ExpectNothingHeld();
}

TEST_F(LapbFlowControl, V120CarriesTheBreakFlagBothWays) {
  // Set up by hand, as V.120 has its own addresses: 08 opens a command from either side and 0A a
  // response.
  LapbLinkConfigure(link, B2_V120, 0x03, 0x01, 8, 7, 7);
  LapbDispatchEntity(Connection(), BL_ACTIVATE, 0);
  Peer("08 07 3F");  // V.120 SABM, a command
  FromAbove(BL_ESTABLISH_RESP);
  EXPECT_EQ(Sent(), Frames{"0A 07 73"});
  SendData("a", DATA_B3_FLAG_BREAK);
  // Octet C3 stands between the control field and the data and carries the break flag, which comes
  // up as 0010 in the received block's flags.
  EXPECT_EQ(Sent(), Frames{"08 07 00 C3 61"}) << "two-octet address on modulus 8 too";
  Peer("08 07 20 C3 41");  // N(S) 0, N(R) 1, break
  EXPECT_EQ(UpTexts(BL_DATA_IND), Texts{"A 0010"});
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{"0000 a"});
  EXPECT_EQ(Sent(), Frames{"0A 07 21"});
  AnswerReceived();
  ExpectNothingHeld();
}

}  // namespace
