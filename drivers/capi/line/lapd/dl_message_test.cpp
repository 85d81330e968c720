/*
 * Checks the allocation and freeing of D-channel messages against a freshly initialised stack
 * pool. Most tests end by asking whether the pool is one free block again, which exposes a leaked
 * head or data block.
 */
#include "dl_message.h"

#include <gtest/gtest.h>

#include <vector>

#include "dl_message_test_support.h"

namespace {

using DlMessageTest = StackPoolFixture;

TEST_F(DlMessageTest, NewMessageIsTaggedClearedAndHasItsDataBlock) {
  DlMessage* message = DlMessageAlloc(260);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->tag, DL_MESSAGE_TAG);
  EXPECT_EQ(message->previous, nullptr);
  EXPECT_EQ(message->next, nullptr);
  EXPECT_EQ(message->instanceId, 0);
  EXPECT_EQ(message->kind, 0);
  EXPECT_EQ(message->start, 0);
  EXPECT_EQ(message->end, 0);
  ASSERT_NE(message->data, nullptr);
  message->data[259] = 0x55;  // the whole block is the message's
  L3MsgFree(message);
  EXPECT_TRUE(PoolIsWhole());
}

TEST_F(DlMessageTest, DataBlockThePoolCannotHoldLeavesNothingAllocated) {
  // The data block alone asks for the whole pool, so it fails after the head was allocated, and
  // the head has to be given back.
  EXPECT_EQ(DlMessageAlloc(STACK_POOL_SIZE), nullptr);
  EXPECT_TRUE(PoolIsWhole());
}

TEST_F(DlMessageTest, FullPoolGivesNoMessage) {
  std::vector<DlMessage*> messages;
  while (DlMessage* message = DlMessageAlloc(260)) messages.push_back(message);
  // Guards against an early refusal that would let the test pass without filling the pool.
  EXPECT_GT(messages.size(), 10u);
  for (DlMessage* message : messages) L3MsgFree(message);
  EXPECT_TRUE(PoolIsWhole());
}

TEST_F(DlMessageTest, FreeIgnoresNullUntaggedAndAlreadyFreedMessages) {
  L3MsgFree(nullptr);
  DlMessage* kept = DlMessageAlloc(8);
  ASSERT_NE(kept, nullptr);
  kept->tag = 0x1234;
  L3MsgFree(kept);
  EXPECT_FALSE(PoolIsWhole()) << "a message without the tag must not be freed";
  // Restoring the tag makes the message freeable again.
  kept->tag = DL_MESSAGE_TAG;
  L3MsgFree(kept);
  L3MsgFree(kept);
  EXPECT_TRUE(PoolIsWhole());
}

}  // namespace
