#include "x25_data_transfer.h"

#include <gtest/gtest.h>

#include "x25_core_fixture.h"
#include "x25_packet.h"

namespace {

using x25test::X25CoreTest;
using Strings = std::vector<std::string>;

class DataTransfer : public X25CoreTest {};

TEST_F(DataTransfer, TheSendWindowHoldsTheThirdPacketUntilRr) {
  Connect();
  for (UCHAR octet : {'a', 'b', 'c'}) FromUser(X25_MSG_DATA, {0, 0, octet});
  EXPECT_EQ(SentPackets(), (Strings{"10 01 00 61", "10 01 02 62"}));
  Received("10 01 41");
  EXPECT_EQ(SentPackets(), Strings{"10 01 04 63"});
}

TEST_F(DataTransfer, RnrStopsSendingUntilRr) {
  Connect();
  Received("10 01 05");
  FromUser(X25_MSG_DATA, {0, 0, 'a'});
  EXPECT_TRUE(SentPackets().empty());
  Received("10 01 01");
  EXPECT_EQ(SentPackets(), Strings{"10 01 00 61"});
}

TEST_F(DataTransfer, QMAndDFromTheUserGoIntoTheHeader) {
  Connect();
  // M on a short block is not sent; with D it is.
  FromUser(X25_MSG_DATA, {0x07, 0, 'a'});
  EXPECT_EQ(SentPackets(), Strings{"D0 01 10 61"});
  FromUser(X25_MSG_DATA, {0x02, 0, 'b'});
  EXPECT_EQ(SentPackets(), Strings{"10 01 02 62"});
}

TEST_F(DataTransfer, ReceivedDataArrivesWithItsFlagsAndIsAcknowledged) {
  Connect();
  Received("D0 01 00 41 42");
  ASSERT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_DATA_RECEIVED});
  EXPECT_EQ(testsupport::Hex(toUser[0].bytes), "05 00 41 42") << "Q and D give flags 0x05";
  // The deferred acknowledgement: RR with V(R) 1.
  EXPECT_EQ(SentPackets(), Strings{"10 01 21"});
}

TEST_F(DataTransfer, DataSentMeanwhileCarriesTheAcknowledgement) {
  Connect();
  Received("10 01 00 41");
  EXPECT_EQ(SentPackets(), Strings{"10 01 21"});
  FromUser(X25_MSG_DATA, {0, 0, 'a'});
  EXPECT_EQ(SentPackets(), Strings{"10 01 20 61"});
}

TEST_F(DataTransfer, WithoutCreditTheReceiveWindowFillsAndRnrThenRrFollow) {
  Connect();
  Channel().credit = 0;
  Received("10 01 00 41");
  EXPECT_EQ(SentPackets(), Strings{"10 01 21"});
  Received("10 01 02 42");
  EXPECT_EQ(SentPackets(), Strings{"10 01 45"}) << "RNR at the receive window";
  EXPECT_TRUE(toUser.empty());
  FromUser(X25_MSG_CREDIT, {});
  EXPECT_EQ(SentPackets(), Strings{"10 01 41"}) << "RR once below the window";
  EXPECT_EQ(UserTypes().size(), 2U) << "the first waiting packet and its credit's follower";
}

TEST_F(DataTransfer, ATooLongPacketResetsTheChannel) {
  Connect();
  std::string packet = "10 01 00";
  for (int i = 0; i < 129; ++i) packet += " 41";
  Received(packet);
  EXPECT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_RESET_INDICATION});
  EXPECT_EQ(Channel().state, X25_LOCAL_RESET_INDICATED);
}

TEST_F(DataTransfer, ASecondInterruptWaitsForTheConfirmation) {
  Connect();
  FromUser(X25_MSG_DATA, {0x08, 0, 'i'});
  FromUser(X25_MSG_DATA, {0x08, 0, 'j'});
  EXPECT_EQ(SentPackets(), Strings{"10 01 23 69"});
  Received("10 01 27");
  FromUser(X25_MSG_DATA, {0x08, 0, 'k'});
  EXPECT_EQ(SentPackets(), Strings{"10 01 23 6B"});
}

TEST_F(DataTransfer, DataQueuedDuringALocalResetGoesOutAfterIt) {
  Connect();
  Received("10 01 27");  // unexpected: local reset, state 6
  FromUser(X25_MSG_RESET_REQUEST, {0});
  EXPECT_EQ(SentPackets(), Strings{"10 01 1B 00 00"});
  FromUser(X25_MSG_DATA, {0, 0, 'a'});
  EXPECT_TRUE(SentPackets().empty());
  Received("10 01 1F");
  EXPECT_EQ(SentPackets(), Strings{"10 01 00 61"});
}

TEST(CheckPr, AcceptsTheWindowAcrossTheWrap) {
  X25Channel channel{};
  channel.modulus = 8;
  channel.lowerWindowEdge = 6;
  channel.vs = 1;
  for (UCHAR pr : {6, 7, 0, 1}) EXPECT_TRUE(X25CheckPr(channel, pr)) << int(pr);
  for (UCHAR pr : {2, 5}) EXPECT_FALSE(X25CheckPr(channel, pr)) << int(pr);
}

}  // namespace
