/*
 * Checks the message buffer functions with the record of a call fixture: whom a new buffer belongs
 * to, how elements fill it to exactly its end, and what a copy takes along. Each test allocates
 * its own buffers and frees them when it is done.
 */
#include "l3_message.h"

#include <gtest/gtest.h>

#include "q931_test_support.h"
#include "testsupport/hex.h"

namespace {

using q931test::Bytes;
using q931test::MessageBytes;

class L3MessageTest : public q931test::CallFixture {};

TEST_F(L3MessageTest, NewMessageBelongsToTheCallOrToNobody) {
  DlMessage* ofCall = L3MsgAlloc(&call);
  DlMessage* ofNone = L3MsgAlloc(nullptr);
  ASSERT_TRUE(ofCall && ofNone);
  EXPECT_EQ(ofCall->instanceId, q931test::kCallInstance);
  EXPECT_EQ(ofNone->instanceId, 0);
  EXPECT_EQ(ofCall->end, 0);
  L3MsgFree(ofCall);
  L3MsgFree(ofNone);
}

TEST_F(L3MessageTest, ElementsStopAtTheBuffersEndAndAddNothingThatDoesNotFit) {
  DlMessage* message = L3MsgAlloc(&call);
  ASSERT_NE(message, nullptr);
  L3MsgHeader(message, 0x05, 0x81);
  // The header's 4 octets and the element's 2 + 250 bring the end to 256, which leaves room for 4
  // more.
  const Bytes filler(250, 0x33);
  ASSERT_TRUE(L3MsgAddIe(message, 0x7E, 250, filler.data()));
  EXPECT_EQ(message->end, 256);
  // 256 + 2 + 3 is 261, one octet too many; the end must stay at 256, or the next element would
  // not fit either.
  EXPECT_FALSE(L3MsgAddIe(message, 0x7E, 3, filler.data())) << "259 octets would pass 260 only by its length";
  EXPECT_TRUE(L3MsgAddIe(message, 0x1C, 2, filler.data())) << "exactly 260 octets fit";
  EXPECT_EQ(message->end, L3_MESSAGE_SIZE);
  EXPECT_FALSE(L3MsgAddSingleOctetIe(message, 0xA1)) << "a full buffer takes no single octet";
  EXPECT_FALSE(L3MsgAddStructIe(message, 0x70, {1, filler.data()}));
  EXPECT_EQ(message->end, L3_MESSAGE_SIZE);
  L3MsgFree(message);
}

TEST_F(L3MessageTest, StructOfMoreThan255OctetsIsNoElement) {
  DlMessage* message = L3MsgAlloc(&call);
  ASSERT_NE(message, nullptr);
  L3MsgHeader(message, 0x05, 0x01);
  const Bytes big(300, 0x31);
  // Cut to one octet, 300 would become 44 and fit the buffer, so only the length check can refuse
  // it.
  EXPECT_FALSE(L3MsgAddStructIe(message, 0x7E, {300, big.data()}));
  EXPECT_EQ(message->end, 4);
  L3MsgFree(message);
}

TEST_F(L3MessageTest, FinishCopiesTheMessageIntoABufferOfItsOwn) {
  DlMessage* message = L3MsgAlloc(&call);
  ASSERT_NE(message, nullptr);
  L3MsgHeader(message, 0x7D, 0x01);
  const UCHAR state = 0x0A;
  ASSERT_TRUE(L3MsgAddIe(message, 0x14, 1, &state));
  ASSERT_TRUE(L3MsgAddSingleOctetIe(message, 0xA1));
  message->kind = DL_KIND_CALL;
  DlMessage* copy = L3MsgFinish(&call, message);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->data, message->data);
  // Four header octets, three of the element and the single octet: the 8 octets that end covers.
  EXPECT_EQ(testsupport::Hex(MessageBytes(copy)), "08 01 01 7D 14 01 0A A1");
  EXPECT_EQ(copy->kind, DL_KIND_CALL);
  EXPECT_EQ(copy->instanceId, q931test::kCallInstance);
  L3MsgFree(message);
  L3MsgFree(copy);
}

}  // namespace
