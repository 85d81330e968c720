/*
 * Checks the memory routines on small arrays whose full contents are compared, so a write outside
 * the requested range shows up as well as a wrong byte.
 */
#include <gtest/gtest.h>

#include <array>

#include "nt/rtl.h"

namespace {

TEST(RtlMemory, CompareCountsTheLeadingEqualBytes) {
  const std::array<UCHAR, 6> a{1, 2, 3, 4, 5, 6};
  struct Case {
    std::array<UCHAR, 6> b;
    SIZE_T length;
    SIZE_T expected;
  };
  // The fourth case differs only at index 5, beyond its length of 5, so that byte must not be
  // looked at.
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6}, 6, 6}, {{1, 2, 3, 9, 5, 6}, 6, 3}, {{9, 2, 3, 4, 5, 6}, 6, 0},
      {{1, 2, 3, 4, 5, 9}, 5, 5}, {{1, 2, 3, 4, 5, 6}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RtlCompareMemory(a.data(), c.b.data(), c.length), c.expected) << "length " << c.length;
  }
}

TEST(RtlMemory, FillZeroCopyAndMoveWriteExactlyTheirRange) {
  std::array<UCHAR, 8> buffer{};
  // The length comes before the fill value, unlike in memset.
  RtlFillMemory(buffer.data() + 1, 3, 0xAB);
  EXPECT_EQ(buffer, (std::array<UCHAR, 8>{0, 0xAB, 0xAB, 0xAB, 0, 0, 0, 0}));
  RtlZeroMemory(buffer.data() + 2, 1);
  EXPECT_EQ(buffer, (std::array<UCHAR, 8>{0, 0xAB, 0, 0xAB, 0, 0, 0, 0}));
  const std::array<UCHAR, 2> source{7, 8};
  RtlCopyMemory(buffer.data() + 6, source.data(), 2);
  EXPECT_EQ(buffer, (std::array<UCHAR, 8>{0, 0xAB, 0, 0xAB, 0, 0, 7, 8}));
  // Overlapping ranges are moved as if through a temporary copy.
  RtlMoveMemory(buffer.data() + 2, buffer.data() + 1, 3);
  // Bytes AB 00 AB move up by one; a plain forward copy would have spread the first AB over all
  // three.
  EXPECT_EQ(buffer, (std::array<UCHAR, 8>{0, 0xAB, 0xAB, 0, 0xAB, 0, 7, 8}));
}

// With a length of 0 the pointers must not be read or written through.
TEST(RtlMemory, ZeroLengthOperationsAcceptNullBuffers) {
  RtlCopyMemory(nullptr, nullptr, 0);
  RtlMoveMemory(nullptr, nullptr, 0);
  RtlZeroMemory(nullptr, 0);
  RtlFillMemory(nullptr, 0, 1);
  EXPECT_EQ(RtlCompareMemory(nullptr, nullptr, 0), 0u);
}

}  // namespace
