/*
 * Drives the allocator through splitting, merging and its overlap check. The expected offsets
 * follow from best fit, which cuts each range from the low end of a free one.
 */
#include "range_allocator.h"

#include <gtest/gtest.h>

namespace {

using ntctl::RangeAllocator;

TEST(RangeAllocator, RangesGivenBackMergeWithTheirNeighbours) {
  RangeAllocator ranges(300);
  const auto a = ranges.Take(100);
  const auto b = ranges.Take(100);
  const auto c = ranges.Take(100);
  ASSERT_TRUE(a && b && c);
  EXPECT_FALSE(ranges.Take(1)) << "a full span still gave a range";
  // Back in an order that needs a merge on each side.
  ranges.Give(*a, 100);
  // With 0 and 200 free, giving back 100 joins both sides into one range of 300.
  ranges.Give(*c, 100);
  ranges.Give(*b, 100);
  EXPECT_EQ(ranges.LargestFree(), 300u);
  EXPECT_EQ(ranges.Take(300), 0u);
}

TEST(RangeAllocator, TakesTheSmallestRangeThatFits) {
  RangeAllocator ranges(1000);
  const auto small = ranges.Take(50);
  const auto keep1 = ranges.Take(10);
  const auto large = ranges.Take(200);
  const auto keep2 = ranges.Take(10);
  ASSERT_TRUE(small && keep1 && large && keep2);
  ranges.Give(*large, 200);
  ranges.Give(*small, 50);
  // The free ranges are now 50 at 0, 200 at 60 and 730 at 270.
  EXPECT_EQ(ranges.Take(40), small) << "a larger free range was split instead";
  EXPECT_EQ(ranges.Take(150), large);
}

TEST(RangeAllocatorDeathTest, GivingBackAFreeRangeStops) {
  RangeAllocator ranges(100);
  const auto a = ranges.Take(50);
  ranges.Give(*a, 50);
  // The first Give merged everything into one range at 0, which this one overlaps.
  EXPECT_DEATH(ranges.Give(*a, 50), "given back overlaps a free range");
}

}  // namespace
