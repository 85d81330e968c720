/*
 * Checks the descriptor table operations on a table of three: the order of allocation, the search
 * by handle and the release by owner. Each test starts from a freshly written table and relies on
 * first-free allocation to know which slot it gets.
 */
#include "buffer_descriptor.h"

#include <gtest/gtest.h>

namespace {

// These owners are only compared, never dereferenced, so any two different addresses will do.
auto* const kMine = reinterpret_cast<NcciRecord*>(0x100);
auto* const kOther = reinterpret_cast<NcciRecord*>(0x200);

// Two large descriptors and the small spare one, as an application's table.
class BufferDescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (USHORT i = 0; i < 3; ++i) table_[i] = {0, nullptr, nullptr, 0, 0, buffers_[i], USHORT(i == 2 ? 6 : 64), 0, 0, 0};
  }
  BufferDescriptor table_[3];
  UCHAR buffers_[3][64];
};

TEST_F(BufferDescriptorTest, AllocationIsFirstFreeSoTheSpareComesLastAndNoneWhenFull) {
  // Leftovers of an earlier use, so that the check for cleared fields can fail.
  table_[0].length = 9;
  table_[0].work1 = 1;
  table_[0].work2 = 2;
  BufferDescriptor* first = BufferAlloc(kMine, table_, 3);
  ASSERT_EQ(first, &table_[0]);
  EXPECT_EQ(first->owner, kMine);
  // The three words are unsigned, so their sum is 0 only when each of them is.
  EXPECT_EQ(first->length + first->work1 + first->work2, 0) << "length and work words are cleared";
  EXPECT_EQ(BufferAlloc(kMine, table_, 3), &table_[1]);
  BufferDescriptor* spare = BufferAlloc(kOther, table_, 3);
  ASSERT_EQ(spare, &table_[2]);
  EXPECT_EQ(spare->capacity, 6);
  EXPECT_EQ(BufferAlloc(kMine, table_, 3), nullptr);
  BufferFree(&table_[1]);
  BufferFree(nullptr);
  EXPECT_EQ(BufferAlloc(kMine, table_, 3), &table_[1]);
  EXPECT_EQ(BufferAlloc(kMine, nullptr, 3), nullptr) << "an application without table has no buffers";
}

TEST_F(BufferDescriptorTest, FindByHandleTakesOnlyADescriptorInUseOfTheConnection) {
  // Slot 0 has the right handle but another owner. Slot 1 below has the right owner and handle but
  // is free again, so neither may match.
  BufferHandOut(BufferAlloc(kOther, table_, 3), 7);
  BufferDescriptor* freed = BufferAlloc(kMine, table_, 3);
  BufferHandOut(freed, 7);
  BufferFree(freed);
  EXPECT_EQ(BufferFindByHandle(table_, 3, kMine, 7), nullptr);
  BufferDescriptor* mine = BufferAlloc(kMine, table_, 3);
  BufferHandOut(mine, 7);
  EXPECT_EQ(BufferFindByHandle(table_, 3, kMine, 7), mine);
}

TEST_F(BufferDescriptorTest, FindByHandleSkipsADescriptorStillBeingFilledWithTheHandleOfItsLastUse) {
  BufferDescriptor* filling = BufferAlloc(kMine, table_, 3);
  BufferHandOut(filling, 4);
  BufferFree(filling);
  // The slot is in use again and its handle word still holds 4; only the missing handed-out bit
  // tells it from the delivered one behind it.
  ASSERT_EQ(BufferAlloc(kMine, table_, 3), filling);
  BufferDescriptor* delivered = BufferAlloc(kMine, table_, 3);
  BufferHandOut(delivered, 4);
  EXPECT_EQ(BufferFindByHandle(table_, 3, kMine, 4), delivered);
  BufferFree(delivered);
  EXPECT_EQ(BufferFindByHandle(table_, 3, kMine, 4), nullptr);
}

TEST_F(BufferDescriptorTest, FreeOwnerFreesOnlyThatOwnersDescriptors) {
  // The owners alternate, so the release has to pass over slot 1 and still reach slot 2.
  BufferAlloc(kMine, table_, 3);
  BufferAlloc(kOther, table_, 3);
  BufferAlloc(kMine, table_, 3);
  BufferFreeOwner(kMine, table_, 3);
  EXPECT_EQ(table_[0].flags | table_[2].flags, 0);
  EXPECT_EQ(table_[1].flags, BUFFER_IN_USE);
}

}  // namespace
