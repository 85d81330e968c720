/*
 * Exercises the guarded allocator against a simulated pool that counts the bytes outstanding per
 * tag. The fixture records the count before each test and demands the same count afterwards, so a
 * test that leaks a block fails in TearDown. Pool shortages and unreadable addresses are injected
 * through ntctl.
 */
#include "capi_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ntctl/address_policy.h"
#include "ntctl/pool.h"

namespace {

class CapiAllocTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = ntctl::PoolBytesOutstanding(CAPI_POOL_TAG); }
  void TearDown() override {
    // An armed failure that a test did not use up must not reach the next test.
    ntctl::ClearPoolFaults();
    EXPECT_EQ(ntctl::PoolBytesOutstanding(CAPI_POOL_TAG), before_) << "a test left \"Capi\" bytes behind";
  }
  std::size_t Outstanding() const { return ntctl::PoolBytesOutstanding(CAPI_POOL_TAG) - before_; }

 private:
  std::size_t before_ = 0;
};

// The bytes outstanding under the tag a pool monitor shows as `text`.
std::size_t BytesShownAs(const std::string& text) {
  // A tag without an entry counts as 0 bytes, so callers can subtract a before value even when
  // nothing was allocated yet.
  for (const ntctl::PoolTagUsage& usage : ntctl::PoolTagsOutstanding()) {
    if (ntctl::PoolTagText(usage.tag) == text) return usage.bytes;
  }
  return 0;
}

TEST_F(CapiAllocTest, AllocationIsAccountedUnderCapiAndFreedByCapiFree) {
  const std::size_t before = BytesShownAs("Capi");
  PVOID memory = CapiAlloc(100);
  ASSERT_NE(memory, nullptr);
  std::memset(memory, 0xA5, 100);
  EXPECT_EQ(BytesShownAs("Capi") - before, 100 + sizeof(CapiAllocHeader)) << "the header counts too";
  EXPECT_EQ((static_cast<CapiAllocHeader*>(memory) - 1)->requestedSize, 100u);
  EXPECT_EQ(CapiFree(memory), 1u);
  EXPECT_EQ(Outstanding(), 0u);
}

TEST_F(CapiAllocTest, ExhaustedPoolGivesNull) {
  ntctl::FailPoolAllocation(CAPI_POOL_TAG, 1);
  EXPECT_EQ(CapiAlloc(64), nullptr);
}

TEST_F(CapiAllocTest, RefusesMemoryItDidNotHandOut) {
  PVOID memory = CapiAlloc(64);
  ASSERT_NE(memory, nullptr);
  // Zeroing the block gives the "inside a block" case a null back pointer where its header would
  // lie, so the comparison fails for certain.
  std::memset(memory, 0, 64);
  // Its own header in front, but pointing elsewhere.
  alignas(CapiAllocHeader) UCHAR foreign[sizeof(CapiAllocHeader) + 16] = {};
  // This back pointer names a real block, but not the one directly behind the header, so it must
  // not match.
  reinterpret_cast<CapiAllocHeader*>(foreign)->memory = memory;
  struct Case {
    const char* what;
    PVOID pointer;
  } cases[] = {
      {"null", nullptr},
      {"inside a block", static_cast<UCHAR*>(memory) + sizeof(CapiAllocHeader)},
      {"header pointing at another block", foreign + sizeof(CapiAllocHeader)},
      {"an address below 64 KiB", reinterpret_cast<PVOID>(0x1000)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapiFree(c.pointer), 0u) << c.what;
  }
  EXPECT_EQ(Outstanding(), 64 + sizeof(CapiAllocHeader)) << "nothing may have been freed";
  EXPECT_EQ(CapiFree(memory), 1u);
}

TEST_F(CapiAllocTest, RefusesMemoryWhoseHeaderIsNotResident) {
  PVOID memory = CapiAlloc(64);
  ASSERT_NE(memory, nullptr);
  CapiAllocHeader* header = static_cast<CapiAllocHeader*>(memory) - 1;
  ntctl::MarkAddressRangeInvalid(header, sizeof *header);
  EXPECT_EQ(CapiFree(memory), 0u);
  // The refused free left the block and its header as they were, so the same pointer is accepted
  // once the header is readable again.
  ntctl::UnmarkAddressRangeInvalid(header, sizeof *header);
  EXPECT_EQ(CapiFree(memory), 1u);
}

TEST_F(CapiAllocTest, ReplaceWithoutCopyFreesTheOldBlockForANewOne) {
  PVOID old = CapiAlloc(32);
  ASSERT_NE(old, nullptr);
  PVOID fresh = CapiReplaceWithoutCopy(old, 200);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(Outstanding(), 200 + sizeof(CapiAllocHeader)) << "only the new block is left";
  EXPECT_EQ(CapiFree(fresh), 1u);
}

TEST_F(CapiAllocTest, ReplaceWithoutCopyKeepsTheOldBlockWhenThePoolIsShort) {
  PVOID old = CapiAlloc(32);
  ASSERT_NE(old, nullptr);
  std::memset(old, 0x3C, 32);
  // Armed after the first allocation, so that the failure hits the replacement.
  ntctl::FailPoolAllocation(CAPI_POOL_TAG, 1);
  EXPECT_EQ(CapiReplaceWithoutCopy(old, 200), old);
  EXPECT_EQ(static_cast<UCHAR*>(old)[31], 0x3C) << "the old block is untouched and still the caller's";
  EXPECT_EQ(CapiFree(old), 1u);
}

}  // namespace
