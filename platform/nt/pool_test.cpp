/*
 * Exercises the pool through its allocate and free calls and compares the per-tag accounts before
 * and after. Further tests arm faults by tag, run allocations on several threads, and use death
 * tests for calls that must stop the program. Blocks and IRQL changes made inside a death
 * statement happen in a child process, so the parent still owns its block and frees it itself. Two
 * tests need the sanitizer build and are skipped elsewhere.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "nt/ex.h"
#include "nt/irql.h"
#include "nt_test_support.h"
#include "ntctl/pool.h"
#include "testsupport/sanitizer_build.h"

namespace {

using nttest::Address;

// Raises the IRQL for one scope.
class AtIrql {
 public:
  // Scopes must nest with rising levels, since KeRaiseIrql does not lower; each one restores the
  // level it found.
  explicit AtIrql(KIRQL level) { KeRaiseIrql(level, &old_); }
  ~AtIrql() { KeLowerIrql(old_); }

 private:
  KIRQL old_;
};

TEST(PoolTag, TheTagTextIsTheBytesInMemory) {
  const ULONG tag = MakePoolTag("Capi");
  EXPECT_EQ(std::memcmp(&tag, "Capi", 4), 0);
  EXPECT_EQ(ntctl::PoolTagText(tag), "Capi");
  // From the lowest byte up this is 0x41, 0x61, 0xFF and 0x00: "A", "a" and two dots for the
  // unprintable bytes.
  EXPECT_EQ(ntctl::PoolTagText(0x00FF6141), "Aa..");
}

TEST(Pool, BlocksAreLowAlignedAndWritable) {
  // Includes sizes that are no multiple of 16, so alignment cannot come from the request itself.
  for (SIZE_T size : {SIZE_T{1}, SIZE_T{24}, SIZE_T{43470}, SIZE_T{1} << 20}) {
    auto* p = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, size, MakePoolTag("Blk ")));
    ASSERT_NE(p, nullptr) << "size " << size;
    EXPECT_EQ(Address(p) % 16, 0u) << "size " << size;
    // The end of the block must lie below the bound, not just its start.
    EXPECT_LT(Address(p) + size, 0x7FFF8000u) << "size " << size;
    std::memset(p, 0xEE, size);
    ExFreePool(p);
  }
}

TEST(Pool, AccountsBytesAndBlocksPerTag) {
  const ULONG capi = MakePoolTag("Cap1");
  const ULONG ddk = MakePoolTag("Ddk1");
  // Totals are compared with this starting value because other code in the process may hold pool
  // of its own.
  const std::size_t totalBefore = ntctl::PoolTotalOutstanding();
  void* a = ExAllocatePoolWithTag(NonPagedPool, 100, capi);
  void* b = ExAllocatePoolWithTag(NonPagedPool, 28, capi);
  void* c = ExAllocatePoolWithTag(PagedPool, 7, ddk);

  EXPECT_EQ(ntctl::PoolBytesOutstanding(capi), 128u);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(ddk), 7u);
  // 100 + 28 bytes under one tag and 7 under the other make 135.
  EXPECT_EQ(ntctl::PoolTotalOutstanding(), totalBefore + 135);
  bool sawCapi = false;
  for (const ntctl::PoolTagUsage& usage : ntctl::PoolTagsOutstanding()) {
    if (usage.tag != capi) continue;
    sawCapi = true;
    EXPECT_EQ(usage.bytes, 128u);
    EXPECT_EQ(usage.blocks, 2u);
  }
  EXPECT_TRUE(sawCapi) << "the tag list lacks \"Cap1\"";

  ExFreePool(a);
  // The tagged free names the right tag and the plain one names none; both must bring the accounts
  // down alike.
  ExFreePoolWithTag(b, capi);
  ExFreePool(c);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(capi), 0u);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(ddk), 0u);
  EXPECT_EQ(ntctl::PoolTotalOutstanding(), totalBefore);
  for (const ntctl::PoolTagUsage& usage : ntctl::PoolTagsOutstanding()) {
    EXPECT_NE(usage.tag, capi) << "a tag with nothing outstanding is still listed";
  }
}

TEST(Pool, AZeroByteBlockIsStillOutstandingUntilFreed) {
  const ULONG tag = MakePoolTag("Zero");
  void* p = ExAllocatePoolWithTag(NonPagedPool, 0, tag);
  ASSERT_NE(p, nullptr);
  bool listed = false;
  // The byte count would be 0 with or without this block, so only the tag list can show that it
  // exists.
  for (const ntctl::PoolTagUsage& usage : ntctl::PoolTagsOutstanding()) listed |= usage.tag == tag;
  EXPECT_TRUE(listed);
  ExFreePool(p);
}

TEST(Pool, UntaggedBlocksCarryTheTagNone) {
  const ULONG none = MakePoolTag("None");
  // Any untagged allocation shares this tag, so only the difference of 40 is checked.
  const std::size_t before = ntctl::PoolBytesOutstanding(none);
  void* p = ExAllocatePool(NonPagedPool, 40);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(none), before + 40);
  ExFreePoolWithTag(p, none);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(none), before);
}

TEST(Pool, AnInjectedFailureHitsTheNthAllocationOfItsTagOnce) {
  const ULONG tag = MakePoolTag("Flt1");
  const ULONG other = MakePoolTag("Flt2");
  ntctl::FailPoolAllocation(tag, 3);
  std::vector<void*> got;
  for (int i = 0; i < 5; ++i) {
    got.push_back(ExAllocatePoolWithTag(NonPagedPool, 10, tag));
    // These allocations fall between those of the armed tag. If they advanced its count, the
    // failure would come before the third one.
    void* unaffected = ExAllocatePoolWithTag(NonPagedPool, 10, other);
    EXPECT_NE(unaffected, nullptr) << "allocation " << i + 1 << " of another tag failed";
    ExFreePool(unaffected);
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i] == nullptr, i == 2) << "allocation " << i + 1;
  }
  // Four of the five allocations succeeded, at 10 bytes each.
  EXPECT_EQ(ntctl::PoolBytesOutstanding(tag), 40u) << "the failed allocation was counted";
  for (void* p : got) {
    if (p != nullptr) ExFreePool(p);
  }
}

TEST(Pool, ClearedFaultsNoLongerFire) {
  const ULONG tag = MakePoolTag("Flt3");
  // Armed for the very next allocation, so it would certainly fail had the clearing not worked.
  ntctl::FailPoolAllocation(tag, 1);
  ntctl::ClearPoolFaults();
  void* p = ExAllocatePoolWithTag(NonPagedPool, 10, tag);
  EXPECT_NE(p, nullptr);
  ExFreePool(p);
}

TEST(Pool, NonPagedPoolIsUsableAtDispatchLevelAndPagedAtApcLevel) {
  {
    // The inner block lowers the IRQL again before the APC_LEVEL scope starts; raising from
    // DISPATCH_LEVEL to APC_LEVEL would go downwards.
    AtIrql dispatch(DISPATCH_LEVEL);
    void* p = ExAllocatePoolWithTag(NonPagedPool, 16, MakePoolTag("Disp"));
    EXPECT_NE(p, nullptr);
    ExFreePool(p);
  }
  AtIrql apc(APC_LEVEL);
  void* p = ExAllocatePoolWithTag(PagedPool, 16, MakePoolTag("Apc "));
  EXPECT_NE(p, nullptr);
  ExFreePool(p);
}

TEST(Pool, ManyThreadsAllocateAndFreeWithoutMixingBlocks) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  const std::size_t totalBefore = ntctl::PoolTotalOutstanding();
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed, and the values are read after
  // the joins.
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      // Half the threads work at DISPATCH_LEVEL, as DPCs do.
      KIRQL old;
      KeRaiseIrql(t % 2 == 0 ? DISPATCH_LEVEL : PASSIVE_LEVEL, &old);
      // The last character of a tag is its highest byte, so adding t there gives "Thr0" to "Thr7",
      // one tag per thread.
      const ULONG tag = MakePoolTag("Thr0") + (static_cast<ULONG>(t) << 24);
      std::vector<UCHAR*> mine;
      for (int round = 0; round < kRounds; ++round) {
        // Sizes run from 1 to 300 and differ between threads: round 8 of thread 5 gives 1 + 301 %
        // 300 = 2.
        const SIZE_T size = 1 + (round * 37 + t) % 300;
        auto* p = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, size, tag));
        // Fills the block with the thread's number. If another thread were given the same memory,
        // the first byte would no longer match when it is checked before the free.
        std::memset(p, t, size);
        mine.push_back(p);
        // One free per three rounds mixes frees with allocations while the list still grows: 166
        // of the 500 blocks go here and 334 in the final loop.
        if (round % 3 == 2) {
          UCHAR* oldest = mine.front();
          mine.erase(mine.begin());
          if (oldest[0] != t) ++faults[t];
          ExFreePool(oldest);
        }
      }
      for (UCHAR* p : mine) {
        if (p[0] != t) ++faults[t];
        ExFreePool(p);
      }
      KeLowerIrql(old);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t << " found its blocks overwritten";
  EXPECT_EQ(ntctl::PoolTotalOutstanding(), totalBefore);
}

// PagedPool passes the general DISPATCH_LEVEL limit and must be stopped by the second, stricter
// check.
TEST(PoolDeathTest, PagedPoolAtDispatchLevelStops) {
  EXPECT_DEATH(
      {
        AtIrql dispatch(DISPATCH_LEVEL);
        ExAllocatePoolWithTag(PagedPool, 16, MakePoolTag("Page"));
      },
      "ExAllocatePoolWithTag of paged pool at IRQL 2");
}

// Non-paged pool one level higher fails the first check, hence the message without "of paged
// pool".
TEST(PoolDeathTest, AnyPoolAboveDispatchLevelStops) {
  EXPECT_DEATH(
      {
        AtIrql device(DISPATCH_LEVEL + 1);
        ExAllocatePoolWithTag(NonPagedPool, 16, MakePoolTag("Isr "));
      },
      "ExAllocatePoolWithTag at IRQL 3");
}

TEST(PoolDeathTest, FreeingPagedPoolAtDispatchLevelStops) {
  void* p = ExAllocatePoolWithTag(PagedPool, 16, MakePoolTag("Page"));
  EXPECT_DEATH(
      {
        AtIrql dispatch(DISPATCH_LEVEL);
        ExFreePool(p);
      },
      "freeing paged pool at IRQL 2");
  // Only the child ran the fatal free, so the parent's block is still allocated.
  ExFreePool(p);
}

TEST(PoolDeathTest, FreeingAPointerNotFromThePoolStops) {
  // The address comes from the C heap, so the arena must refuse it and free must release it.
  void* heap = std::malloc(16);
  EXPECT_DEATH(ExFreePool(heap), "ExFreePool\\(0x[0-9a-f]+\\): not a block of the kernel arena");
  std::free(heap);
}

TEST(PoolDeathTest, FreeingNullStops) { EXPECT_DEATH(ExFreePool(nullptr), "ExFreePool\\(NULL\\)"); }

TEST(PoolDeathTest, FreeingTwiceStops) {
  void* p = ExAllocatePoolWithTag(NonPagedPool, 16, MakePoolTag("Twic"));
  ExFreePool(p);
  // No pool allocation comes between the two frees, as it could be given the same address and make
  // the second free valid.
  EXPECT_DEATH(ExFreePool(p), "ExFreePool\\(0x[0-9a-f]+\\): block of the kernel arena freed twice");
}

TEST(PoolDeathTest, FreeingWithTheWrongTagStops) {
  void* p = ExAllocatePoolWithTag(NonPagedPool, 16, MakePoolTag("Righ"));
  // The message shows both tags, the caller's first and then the one stored with the block.
  EXPECT_DEATH(ExFreePoolWithTag(p, MakePoolTag("Wron")),
               "ExFreePoolWithTag\\(0x[0-9a-f]+, \"Wron\"\\): the block's tag is \"Righ\"");
  ExFreePool(p);
}

TEST(PoolDeathTest, WritingOneBytePastABlockIsCaught) {
  if (!testsupport::kSanitizerBuild) GTEST_SKIP() << "only the sanitizer build catches this";
  // AddressSanitizer tracks memory in groups of 8 bytes. 24 ends on a group boundary, while 13
  // ends 5 bytes into one, so the partly usable group is tested too.
  for (SIZE_T size : {SIZE_T{24}, SIZE_T{13}}) {
    auto* p = static_cast<volatile UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, size, MakePoolTag("Over")));
    p[size - 1] = 1;  // the last byte is the caller's
    EXPECT_DEATH(p[size] = 1, "use-after-poison") << "size " << size;
    ExFreePool(const_cast<UCHAR*>(p));
  }
}

TEST(PoolDeathTest, UsingAFreedBlockIsCaught) {
  if (!testsupport::kSanitizerBuild) GTEST_SKIP() << "only the sanitizer build catches this";
  // volatile keeps the compiler from dropping the read below, whose value is unused.
  auto* p = static_cast<volatile UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, 32, MakePoolTag("Uaf ")));
  ExFreePool(const_cast<UCHAR*>(p));
  EXPECT_DEATH((void)p[0], "use-after-poison");
}

}  // namespace
