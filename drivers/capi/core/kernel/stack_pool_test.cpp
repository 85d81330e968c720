/*
 * Checks the pool through its block chain. Each test starts from a freshly formatted pool, and
 * most compare the chain or a block's header after allocating and freeing. A chain entry is a tag
 * and a size, and the size includes the block's header.
 */
#include "stack_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "block_chain.h"
#include "block_chain_walk.h"

namespace {

constexpr ULONG HEADER = SUB_BLOCK_HEADER_SIZE;

class StackPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { PoolInit(); }
  static std::vector<ChainEntry> Chain() { return WalkChain(StackPoolArea(), POOL_TAG_END); }
};

TEST_F(StackPoolTest, FreshPoolIsTheWholeAreaAndTheEndMarker) {
  EXPECT_EQ(Chain(), (std::vector<ChainEntry>{{POOL_TAG_FREE, STACK_POOL_SIZE}, {POOL_TAG_END, HEADER}}));
}

TEST_F(StackPoolTest, GivesTheWholeAreaAndRefusesMore) {
  // The header comes out of the same 5984 bytes, so the largest request is the area less one
  // header.
  EXPECT_EQ(PoolAlloc(STACK_POOL_SIZE - HEADER + 1), nullptr);
  void* all = PoolAlloc(STACK_POOL_SIZE - HEADER);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(PoolAlloc(1), nullptr);
  PoolFree(all);
  EXPECT_EQ(Chain()[0], (ChainEntry{POOL_TAG_FREE, STACK_POOL_SIZE}));
}

// Adding a header to a size this close to 2^32 could wrap to a small number that would fit.
TEST_F(StackPoolTest, HugeRequestFailsInsteadOfWrapping) { EXPECT_EQ(PoolAlloc(0xFFFFFFF0u), nullptr); }

TEST_F(StackPoolTest, BlocksCarryThePoolTagsAndNoOwner) {
  void* a = PoolAlloc(166);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SubBlockOf(a)->tag, POOL_TAG_ALLOCATED);
  EXPECT_EQ(SubBlockOf(a)->owner, 0u);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(a) % BLOCK_ALIGNMENT, 0u) << "memory must hold any record";
  PoolFree(a);
  // The header can still be read after the free because the pool is a static array.
  EXPECT_EQ(SubBlockOf(a)->tag, POOL_TAG_FREE);
}

TEST_F(StackPoolTest, MiddleFirstLastCoalescesAndDoubleFreeIsIgnored) {
  void* first = PoolAlloc(126);
  void* middle = PoolAlloc(74);
  void* last = PoolAlloc(166);
  ASSERT_TRUE(first && middle && last);
  // Freed first, middle lies between two allocated blocks; first then has a free neighbour behind
  // it, and last has one on each side.
  PoolFree(middle);
  PoolFree(first);
  PoolFree(last);
  // Both blocks are now part of one large free block, so these calls meet memory that has already
  // been merged.
  PoolFree(middle);
  PoolFree(last);
  EXPECT_EQ(Chain(), (std::vector<ChainEntry>{{POOL_TAG_FREE, STACK_POOL_SIZE}, {POOL_TAG_END, HEADER}}));
}

}  // namespace
