/*
 * Runs queued messages through a core with one connected channel, some put straight into the rings
 * and some handed to X25SchedulerEntity or X25Requeue. The packets sent, the posts made and the
 * descriptors in use then show the order, the pace and the release of the messages. SentPackets
 * gives what was sent since it was last read, so its counts hold for one step each.
 */
#include "x25_scheduler.h"

#include <gtest/gtest.h>

#include "x25_core_fixture.h"
#include "x25_packet.h"

namespace {

using x25test::X25CoreTest;

class Scheduler : public X25CoreTest {
 protected:
  static X25Slot& Slot() { return *X25SlotOf(connection); }
  static X25Packet* Data(UCHAR octet) { return Message(X25_MSG_DATA, {0, 0, octet}); }
};

TEST_F(Scheduler, WaitingMessagesRunOneAtEachMessageAndThenEvery50Ms) {
  Connect();
  Channel().sendWindow = 7;
  for (UCHAR octet : {'a', 'b', 'c'}) ASSERT_TRUE(X25RingPut(Slot().userRing, Data(octet)));
  X25SchedulerEntity(connection, X25_PRIM_CONTINUE, 0);
  EXPECT_EQ(SentPackets().size(), 1U);
  // One tick short of the interval nothing may run yet; the two ticks after it carry the time past
  // 50 ms.
  Advance(X25_DRAIN_INTERVAL_MS - kTestTickMs);
  EXPECT_EQ(SentPackets().size(), 0U);
  Advance(2 * kTestTickMs);
  EXPECT_EQ(SentPackets().size(), 1U);
  Advance(X25_DRAIN_INTERVAL_MS + kTestTickMs);
  EXPECT_EQ(SentPackets().size(), 1U);
  EXPECT_EQ(Slot().userRing.count, 0U);
}

TEST_F(Scheduler, ARequeuedMessageRunsBeforeTheOthers) {
  Connect();
  Channel().sendWindow = 7;
  ASSERT_TRUE(X25RingPut(Slot().userRing, Data('b')));
  X25Packet* first = Data('a');
  X25Requeue(X25_PRIM_USER_TO_CORE, first);
  Drain();
  const auto sent = SentPackets();
  ASSERT_EQ(sent.size(), 2U);
  // The third octet holds P(S) shifted left by one, so 00 is packet 0 and 02 is packet 1: the
  // requeued message went first.
  EXPECT_EQ(sent[0], "10 01 00 61");
  EXPECT_EQ(sent[1], "10 01 02 62");
}

TEST_F(Scheduler, ARingHoldsEightAndRefusesTheNinthCountingIt) {
  Connect();
  const ULONG inUse = X25PacketsInUse();
  const ULONG refused = X25RingRefusedCount();
  // Eight puts bring the write index round to the read index again, just as in an empty ring, so
  // count alone tells the two apart.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(X25RingPut(Slot().linkRing, Message(X25_MSG_DATA_RECEIVED, {0x10})));
  EXPECT_EQ(Slot().linkRing.count, 8U) << "full and empty are told apart";
  X25Packet* ninth = Message(X25_MSG_DATA_RECEIVED, {0x10});
  X25SchedulerEntity(connection, X25_PRIM_LINK_TO_CORE, reinterpret_cast<ULONG_PTR>(ninth));
  EXPECT_EQ(X25RingRefusedCount(), refused + 1);
  Drain();
  EXPECT_EQ(X25PacketsInUse(), inUse) << "every message was released";
}

TEST_F(Scheduler, AReceivedBufferGoesBackToLayer2WhenItsPacketIsDone) {
  Connect();
  // An RR on channel 1: 21 holds P(R) 1 in its top three bits and the type 01 below.
  static UCHAR buffer[8] = {0x10, 0x01, 0x21};
  BufferDescriptor descriptor{};
  X25Packet* packet = X25PacketAllocReceived(connection, &descriptor, buffer, 3);
  ASSERT_NE(packet, nullptr);
  packet->type = X25_MSG_DATA_RECEIVED;
  packet->connectionId = x25test::kChannel;
  posts.clear();
  X25SchedulerEntity(connection, X25_PRIM_LINK_TO_CORE, reinterpret_cast<ULONG_PTR>(packet));
  bool returned = false;
  for (const auto& post : posts) {
    returned |= post.entity == x25test::kLowerEntity && post.data == reinterpret_cast<ULONG_PTR>(&descriptor);
  }
  EXPECT_TRUE(returned) << "the RR's buffer was not given back";
}

}  // namespace
