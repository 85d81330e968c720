/*
 * Checks the pool's rounding, growth and reset through the addresses and sizes it reports, then a
 * list's links and order on the process pool.
 */
#include "scratch_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace dchmon {
namespace {

TEST(ScratchPool, AllocationOfFiveAdvancesByEight) {
  ScratchPool pool(512, 512);
  auto* first = static_cast<std::uint8_t*>(pool.Alloc(5));
  auto* second = static_cast<std::uint8_t*>(pool.Alloc(1));
  // 5 rounds up to 8, where the second result starts; its single octet takes 8 more, which makes
  // 16. The figures hold for 8-octet pointers.
  EXPECT_EQ(second - first, 8);
  EXPECT_EQ(pool.CurrentUsed(), 16u);
}

TEST(ScratchPool, AllocationAbove512GetsABlockOfItsOwnSize) {
  ScratchPool pool(512, 512);
  pool.Alloc(8);
  // 504 octets are left, too few for 600, so a block of max(512, 600) is added and filled to its
  // end.
  pool.Alloc(600);
  EXPECT_EQ(pool.BlockCount(), 2u);
  EXPECT_EQ(pool.CurrentSize(), 600u);
  EXPECT_EQ(pool.CurrentUsed(), 600u);
  pool.Alloc(1);
  EXPECT_EQ(pool.BlockCount(), 3u) << "a full block makes the next allocation grow the pool";
  EXPECT_EQ(pool.CurrentSize(), 512u);
}

TEST(ScratchPool, ResetKeepsTheFirstBlockAndHandsOutZeroedMemoryFromItsStart) {
  ScratchPool pool(512, 512);
  auto* start = static_cast<std::uint8_t*>(pool.Alloc(40));
  // Without this the zero check below would pass even if Reset only rewound.
  std::memset(start, 0xAB, 40);
  pool.Alloc(1000);
  pool.Reset();
  EXPECT_EQ(pool.BlockCount(), 1u);
  auto* again = static_cast<std::uint8_t*>(pool.Alloc(40));
  EXPECT_EQ(again, start);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(again[i], 0) << "octet " << i;
}

TEST(ValueList, AppendsInOrderAndCounts) {
  // Lists allocate from the process pool, so it has to exist first.
  ScratchPoolInit(512, 512);
  ValueList* list = ValueListNew(sizeof(int));
  for (int i = 1; i <= 3; ++i) *static_cast<int*>(ValueListAppend(*list)) = i * 10;
  ASSERT_EQ(list->count, 3u);
  int expected = 10;
  for (ValueListNode* node = list->first; node != nullptr; node = node->next, expected += 10) {
    EXPECT_EQ(*reinterpret_cast<int*>(node + 1), expected);
  }
  EXPECT_EQ(list->current, list->last);
  EXPECT_EQ(list->last->prev->prev, list->first);
  ScratchPoolReset();
}

}  // namespace
}  // namespace dchmon
