// Who gets a block back and when: every block from above goes back up once,
// as delivered only when the peer acknowledged it, and never while the
// B-channel controller still reads it.
#include "lapb_blocks.h"

#include <gtest/gtest.h>

#include "lapb_test_support.h"

namespace {

using Frames = std::vector<std::string>;
using Texts = std::vector<std::string>;
using Primitives = std::vector<USHORT>;

class LapbBlocks : public LapbFixture {
 protected:
  // The controller holds what it is given until the test lets it finish.
  void SetUp() override {
    LapbFixture::SetUp();
    EstablishIncoming();
    holdBlocks = true;
  }
};

TEST_F(LapbBlocks, LinkResetByThePeerConfirmsAcknowledgedAndRefusesTheRestOnce) {
  for (const char* text : {"a", "b", "c"}) SendData(text);
  Peer("03 21");  // acknowledges a, which the controller still reads
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{});
  Peer("01 3F");  // SABM in information transfer
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(UpTexts(BL_DATA_CONF), (Texts{"0000 a", "2001 b", "2001 c"}));
  EXPECT_EQ(UpPrimitives().back(), BL_RESET_IND);
  SendHeld();
  EXPECT_EQ(Sent().back(), "01 73") << "the UA follows the flush and is sent";
  EXPECT_EQ(link.iFrameQueue, nullptr);
  EXPECT_EQ(link.vs, 0);
  ExpectNothingHeld();
}

TEST_F(LapbBlocks, LateAcknowledgementAfterARetransmissionWaitsForTheController) {
  SendData("a");
  RunFor(1100);  // T1: poll
  Peer("03 19");  // REJ, F = 1, N(R) 0: sent again after a flush
  EXPECT_EQ(Sent(), (Frames{"03 00 61", "03 11", "03 00 61"}));
  Peer("03 21");  // acknowledges a while the controller sends it again
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{}) << "the controller still reads the block";
  SendHeld();
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{"0000 a"});
  ExpectNothingHeld();
}

TEST_F(LapbBlocks, RetransmissionConfirmsAcknowledgedFramesTheFlushTookFromTheController) {
  SendData("a");
  SendData("b");
  Peer("03 21");  // a acknowledged, still at the controller
  Peer("03 29");  // REJ N(R) 1: flush, b again
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{"0000 a"});
  Peer("03 41");
  SendHeld();
  EXPECT_EQ(UpTexts(BL_DATA_CONF), (Texts{"0000 a", "0000 b"}));
  ExpectNothingHeld();
}

TEST_F(LapbBlocks, DiscFromThePeerRefusesQueuedBlocksOnceAndStillSendsUa) {
  SendData("a");
  SendData("b");
  Peer("01 53");
  EXPECT_EQ(UpTexts(BL_DATA_CONF), (Texts{"2001 a", "2001 b"}));
  EXPECT_EQ(UpPrimitives().back(), BL_RELEASE_IND);
  SendHeld();
  EXPECT_EQ(Sent().back(), "01 73");
  ExpectNothingHeld();
}

TEST_F(LapbBlocks, ShutdownRefusesQueuedBlocks) {
  SendData("a");
  FromAbove(BL_SHUTDOWN);
  EXPECT_EQ(UpTexts(BL_DATA_CONF), Texts{"2001 a"});
  EXPECT_EQ(link.active, 0);
  ExpectNothingHeld();
}

TEST_F(LapbBlocks, ShutdownOfARemovedApplicationGivesNothingUp) {
  SendData("a");
  SendBlock* block = link.iFrameQueue;
  tearingDown = true;
  FromAbove(BL_SHUTDOWN);
  EXPECT_EQ(UpPrimitives(), Primitives{}) << "the stack's teardown frees the blocks";
  EXPECT_EQ(link.iFrameQueue, nullptr);
  SyncHeapFree(block);
  ExpectNothingHeld();
}

TEST_F(LapbBlocks, ControlFramesAreFreedWhenTheControllerHasSentThem) {
  Peer("01 11");  // RR command with P = 1: an RR response is sent
  EXPECT_NE(link.controlList, nullptr);
  SendHeld();
  EXPECT_EQ(link.controlList, nullptr);
  ExpectNothingHeld();
}

}  // namespace
