/*
 * Drives data transfer through the core fixture, feeding user messages and hex packets and
 * comparing what leaves on either side. In these modulo 8 packets the third octet holds P(R) in
 * its top three bits, M in 0x10 and P(S) in the three bits above the lowest. SentPackets and
 * UserTypes show the traffic, while a few tests reach into the channel to set or read its state.
 */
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
  // 0x41 is an RR with P(R) 2: it acknowledges both packets, so the third leaves with P(S) 2,
  // octet 0x04.
  Received("10 01 41");
  EXPECT_EQ(SentPackets(), Strings{"10 01 04 63"});
}

TEST_F(DataTransfer, RnrStopsSendingUntilRr) {
  Connect();
  // 0x05 is an RNR with P(R) 0; the RR 0x01 that follows lifts it.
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
  // M alone on one octet is dropped, giving a plain 0x02 with P(S) 1.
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
  // 0x20 is P(R) 1 with P(S) 0: data repeats the current V(R) even after an RR has reported it.
  EXPECT_EQ(SentPackets(), Strings{"10 01 20 61"});
}

TEST_F(DataTransfer, WithoutCreditTheReceiveWindowFillsAndRnrThenRrFollow) {
  Connect();
  // With no credit both packets stay in the receive queue, and the second one fills the window.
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
  // 129 user octets, one more than the receive packet size.
  for (int i = 0; i < 129; ++i) packet += " 41";
  Received(packet);
  EXPECT_EQ(UserTypes(), std::vector<UCHAR>{X25_MSG_RESET_INDICATION});
  EXPECT_EQ(Channel().state, X25_LOCAL_RESET_INDICATED);
}

TEST_F(DataTransfer, ASecondInterruptWaitsForTheConfirmation) {
  Connect();
  FromUser(X25_MSG_DATA, {0x08, 0, 'i'});
  FromUser(X25_MSG_DATA, {0x08, 0, 'j'});
  // Only the first interrupt appears; the second is not sent later either, as the check after the
  // confirmation shows 'k' alone.
  EXPECT_EQ(SentPackets(), Strings{"10 01 23 69"});
  Received("10 01 27");
  FromUser(X25_MSG_DATA, {0x08, 0, 'k'});
  EXPECT_EQ(SentPackets(), Strings{"10 01 23 6B"});
}

TEST_F(DataTransfer, DataQueuedDuringALocalResetGoesOutAfterIt) {
  Connect();
  // An interrupt confirmation with no interrupt outstanding.
  Received("10 01 27");  // unexpected: local reset, state 6
  FromUser(X25_MSG_RESET_REQUEST, {0});
  EXPECT_EQ(SentPackets(), Strings{"10 01 1B 00 00"});
  FromUser(X25_MSG_DATA, {0, 0, 'a'});
  EXPECT_TRUE(SentPackets().empty());
  Received("10 01 1F");
  EXPECT_EQ(SentPackets(), Strings{"10 01 00 61"});
}

TEST_F(DataTransfer, ALongBlockGoesOutAsAnMBitSequence) {
  Connect();
  constexpr USHORT kBlock = 2048;
  X25Packet* block = X25PacketAllocSized(connection, kBlock + 4);
  ASSERT_NE(block, nullptr);
  block->type = X25_MSG_DATA;
  block->connectionId = x25test::kChannel;
  block->ncciNumber = x25test::kNcci;
  X25PacketPrepend(block, kBlock + 2);
  block->data[0] = 0;
  block->data[1] = 0;
  // Each 128-octet stretch holds its own index, so the first octet of a sent packet tells which
  // part of the block it carries.
  for (USHORT i = 0; i < kBlock; ++i) block->data[2 + i] = static_cast<UCHAR>(i / 128);
  X25SchedulerEntity(connection, X25_PRIM_USER_TO_CORE, reinterpret_cast<ULONG_PTR>(block));
  Drain();
  std::vector<std::vector<UCHAR>> sent;
  // The round limit ends the loop if sending stalls, so that the test fails instead of hanging.
  for (int round = 0; round < 16 && sent.size() < 16; ++round) {
    for (const auto& o : toLink) sent.push_back(o.bytes);
    toLink.clear();
    // The peer acknowledges everything so far.
    Received(testsupport::Hex(std::vector<UCHAR>{0x10, 0x01, static_cast<UCHAR>(0x01 | ((sent.size() % 8) << 5))}));
  }
  ASSERT_EQ(sent.size(), 16U);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(sent[i].size(), 3U + 128U) << "packet " << i;
    EXPECT_EQ((sent[i][2] & 0x10) != 0, i < 15) << "M of packet " << i;
    EXPECT_EQ((sent[i][2] >> 1) & 7, i % 8) << "P(S) of packet " << i;
    EXPECT_EQ(sent[i][3], i) << "the octets of packet " << i;
  }
}

TEST_F(DataTransfer, AnMBitSequenceArrivesAsOneIndicationPerPacketFlaggedTheSame) {
  Connect();
  std::string full;
  for (int i = 0; i < 128; ++i) full += " 41";
  Received("10 01 10" + full);
  Received("10 01 02 42");
  ASSERT_EQ(UserTypes(), (std::vector<UCHAR>{X25_MSG_DATA_RECEIVED, X25_MSG_DATA_RECEIVED}));
  EXPECT_EQ(toUser[0].bytes[0], DATA_B3_FLAG_M);
  // Two leading flag octets plus 128 of data.
  EXPECT_EQ(toUser[0].bytes.size(), 130U);
  EXPECT_EQ(toUser[1].bytes[0], 0);
}

TEST(CheckPr, AcceptsTheWindowAcrossTheWrap) {
  X25Channel channel{};
  channel.modulus = 8;
  channel.lowerWindowEdge = 6;
  channel.vs = 1;
  for (UCHAR pr : {6, 7, 0, 1}) EXPECT_TRUE(X25CheckPr(channel, pr)) << int(pr);
  // 2 lies just past V(S) and 5 just before the edge.
  for (UCHAR pr : {2, 5}) EXPECT_FALSE(X25CheckPr(channel, pr)) << int(pr);
}

}  // namespace
