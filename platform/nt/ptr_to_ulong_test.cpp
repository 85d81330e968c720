/*
 * Checks that a pool address survives the trip through 32 bits and that a higher one stops the
 * program.
 */
#include <gtest/gtest.h>

#include "basetsd.h"
#include "nt/ex.h"

namespace {

TEST(PtrToUlong, PoolAddressesRoundTripThroughThirtyTwoBits) {
  void* block = ExAllocatePoolWithTag(NonPagedPool, 64, MakePoolTag("Test"));
  const ULONG word = PtrToUlongChecked(block);
  EXPECT_EQ(UlongToPtr(word), block);
  ExFreePool(block);
}

TEST(PtrToUlongDeathTest, StopsOnAnAddressAboveFourGigabytes) {
  // The low 32 bits here are all zero, so a plain cast would yield 0.
  const void* high = reinterpret_cast<const void*>(ULONG_PTR{1} << 33);
  EXPECT_DEATH(PtrToUlongChecked(high), "PtrToUlongChecked\\(0x200000000\\): the address does not fit in 32 bits");
}

}  // namespace
