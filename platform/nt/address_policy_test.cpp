/*
 * Checks which addresses MmIsAddressValid accepts, taking in turn the lowest addresses, live
 * memory of several kinds, ranges marked invalid by hand and a page that has been unmapped. Marks
 * are shared by the whole process, so a test that sets one must remove it with the same start and
 * length.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <memory>

#include "nt/ex.h"
#include "nt/mm.h"
#include "ntctl/address_policy.h"

namespace {

PVOID At(std::uintptr_t address) { return reinterpret_cast<PVOID>(address); }

TEST(MmIsAddressValid, TheLowestSixtyFourKilobytesAreInvalid) {
  EXPECT_FALSE(MmIsAddressValid(nullptr));
  EXPECT_FALSE(MmIsAddressValid(At(8)));
  EXPECT_FALSE(MmIsAddressValid(At(0xFFFF)));
}

TEST(MmIsAddressValid, PoolStackAndHeapAreValid) {
  void* pool = ExAllocatePoolWithTag(NonPagedPool, 32, MakePoolTag("Mmiv"));
  int onStack = 0;
  auto heap = std::make_unique<int>(0);
  EXPECT_TRUE(MmIsAddressValid(pool));
  EXPECT_TRUE(MmIsAddressValid(&onStack));
  EXPECT_TRUE(MmIsAddressValid(heap.get()));
  ExFreePool(pool);
}

TEST(MmIsAddressValid, AMarkedRangeIsInvalidUntilUnmarked) {
  auto* pool = static_cast<char*>(ExAllocatePoolWithTag(NonPagedPool, 64, MakePoolTag("Mmiv")));
  // Covers offsets 8 to 23, so 7 and 24 are the nearest neighbours that must stay valid.
  ntctl::MarkAddressRangeInvalid(pool + 8, 16);
  EXPECT_TRUE(MmIsAddressValid(pool + 7));
  EXPECT_FALSE(MmIsAddressValid(pool + 8));
  EXPECT_FALSE(MmIsAddressValid(pool + 23));
  EXPECT_TRUE(MmIsAddressValid(pool + 24));
  ntctl::UnmarkAddressRangeInvalid(pool + 8, 16);
  EXPECT_TRUE(MmIsAddressValid(pool + 8));
  ExFreePool(pool);
}

TEST(MmIsAddressValid, AnUnmappedPageIsInvalid) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  EXPECT_TRUE(MmIsAddressValid(mapped));
  munmap(mapped, page);
  // Only the address is used here; the page behind it is gone and must not be read.
  EXPECT_FALSE(MmIsAddressValid(mapped));
}

TEST(MmIsAddressValidDeathTest, UnmarkingARangeNeverMarkedStops) {
  char onStack[4];
  EXPECT_DEATH(ntctl::UnmarkAddressRangeInvalid(onStack, 4), "UnmarkAddressRangeInvalid\\(0x[0-9a-f]+, 4\\): no such mark");
}

}  // namespace
