/*
 * Checks the memory routines on small buffers: the sign and size of a comparison's result, the
 * answers for zero and unequal lengths, and that copies and clears stop at their count.
 */
#include "memory_routines.h"

#include <gtest/gtest.h>

namespace {

TEST(MemCompare, GivesTheDifferenceOfTheFirstUnequalBytes) {
  const UCHAR a[] = {1, 2, 0xFF, 4};
  const UCHAR b[] = {1, 2, 0x01, 9};
  EXPECT_EQ(MemCompare(a, b, 4), 0xFE) << "bytes compare unsigned: 0xFF - 0x01";
  EXPECT_EQ(MemCompare(b, a, 4), -0xFE);
  EXPECT_EQ(MemCompare(a, b, 2), 0);
}

TEST(MemCompare, NothingToCompareCountsAsUnequal) { EXPECT_EQ(MemCompare("a", "a", 0), 1); }

TEST(MemCompareLength, UnequalOrZeroLengthsGiveOne) {
  EXPECT_EQ(MemCompareLength("abc", 3, "abd", 2), 1);
  EXPECT_EQ(MemCompareLength("abc", 0, "abc", 0), 1);
  EXPECT_EQ(MemCompareLength("abc", 3, "abc", 3), 0);
  EXPECT_EQ(MemCompareLength("abc", 3, "abd", 3), 'c' - 'd');
}

TEST(MemCopy, CopiesAndClearsExactlyCountBytes) {
  UCHAR buffer[6] = {9, 9, 9, 9, 9, 9};
  const UCHAR source[] = {1, 2, 3, 4};
  MemCopy(buffer, source, 3);
  EXPECT_EQ(MemCopy32(buffer + 3, source, 2), 1u);
  MemZero(buffer, 1);
  // The copies leave 1, 2, 3 and then 1, 2, and the clear zeroes byte 0; the 9 left in byte 5
  // shows that nothing ran past its count.
  const UCHAR expected[] = {0, 2, 3, 1, 2, 9};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(buffer[i], expected[i]) << "byte " << i;
  }
}

}  // namespace
