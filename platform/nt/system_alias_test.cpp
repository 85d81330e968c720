/*
 * Checks the second, system-space addresses of arena memory: both addresses reach the same bytes,
 * a mapping lasts until its own unmap, and views of ended arenas can be used again. Most tests
 * allocate from an arena, map the buffer, use both pointers, then unmap with the same address and
 * length before freeing. The death tests cover refused calls and, in a sanitizer build, stray
 * accesses.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "nt/mm.h"
#include "nt_test_support.h"
#include "ntctl/arena.h"
#include "testsupport/sanitizer_build.h"

namespace {

using nttest::Address;

class SystemAliasTest : public testing::Test {
 protected:
  // Each test unmaps its aliases first; a mapping still live here would keep the arena's view
  // taken for the tests that follow.
  void TearDown() override { ntctl::DestroyUserArena(arena_); }
  ntctl::Arena* arena_ = ntctl::CreateUserArena();
  const std::uintptr_t page_ = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
};

TEST_F(SystemAliasTest, WritesAreSeenThroughBothAddresses) {
  auto* user = static_cast<char*>(arena_->Allocate(100, 0));
  // Both copies include the terminator, 9 + 1 bytes here and 11 + 1 below, so the string
  // comparisons end where they should.
  std::memcpy(user, "from user", 10);
  auto* system = static_cast<char*>(ntctl::MapSystemAlias(user, 100));

  EXPECT_NE(system, user);
  // The system views lie below 4 GB, so an alias fits in 32 bits.
  EXPECT_LT(Address(system), 0x100000000u);
  EXPECT_EQ(Address(system) % page_, Address(user) % page_) << "the offset within the page differs";
  EXPECT_STREQ(system, "from user");
  std::memcpy(system + 50, "from system", 12);
  EXPECT_STREQ(user + 50, "from system");

  ntctl::UnmapSystemAlias(system, 100);
  arena_->Free(user, "test");
}

TEST_F(SystemAliasTest, ABufferAcrossPagesIsMappedWhole) {
  // Start 8 bytes before a page boundary so the buffer spans two pages.
  auto* block = static_cast<char*>(arena_->Allocate(3 * page_, 0));
  // With 4096-byte pages and a block at 0x10010, the next boundary is 0x11000 and the buffer runs
  // from 0x10FF8 to 0x11008. Three pages leave room for it wherever the block starts.
  char* user = reinterpret_cast<char*>((Address(block) + page_) & ~(page_ - 1)) - 8;
  auto* system = static_cast<char*>(ntctl::MapSystemAlias(user, 16));
  std::memcpy(system, "0123456789abcdef", 16);
  EXPECT_EQ(std::memcmp(user, "0123456789abcdef", 16), 0);
  ntctl::UnmapSystemAlias(system, 16);
  arena_->Free(block, "test");
}

TEST_F(SystemAliasTest, KernelPoolCanBeAliasedToo) {
  auto* pool = static_cast<char*>(ntctl::KernelArena().Allocate(32, 0));
  auto* system = static_cast<char*>(ntctl::MapSystemAlias(pool, 32));
  system[0] = 'k';
  EXPECT_EQ(pool[0], 'k');
  ntctl::UnmapSystemAlias(system, 32);
  ntctl::KernelArena().Free(pool, "test");
}

TEST_F(SystemAliasTest, AnUnmappedAliasIsNoLongerValid) {
  void* user = arena_->Allocate(100, 0);
  void* system = ntctl::MapSystemAlias(user, 100);
  EXPECT_TRUE(MmIsAddressValid(system));
  ntctl::UnmapSystemAlias(system, 100);
  EXPECT_FALSE(MmIsAddressValid(system));
  // The page itself is still mapped for the arena's view; validity comes from the record of the
  // mapping, which is gone.
  EXPECT_FALSE(ntctl::IsSystemAliasMapped(system));
  arena_->Free(user, "test");
}

TEST_F(SystemAliasTest, OverlappingMappingsLastUntilEachIsUnmapped) {
  auto* user = static_cast<char*>(arena_->Allocate(100, 0));
  auto* whole = static_cast<char*>(ntctl::MapSystemAlias(user, 100));
  auto* part = static_cast<char*>(ntctl::MapSystemAlias(user + 40, 20));
  EXPECT_EQ(part, whole + 40) << "one view shows the arena at one distance";
  ntctl::UnmapSystemAlias(part, 20);
  EXPECT_TRUE(ntctl::IsSystemAliasMapped(whole + 40)) << "unmapping the part took the whole one's pages";
  // Unmapping the part poisoned bytes 40 to 59 and then opened them again for the whole mapping;
  // without that second step a sanitizer build would stop at this write.
  whole[50] = 'w';
  EXPECT_EQ(user[50], 'w');
  ntctl::UnmapSystemAlias(whole, 100);
  EXPECT_FALSE(ntctl::IsSystemAliasMapped(whole));
  arena_->Free(user, "test");
}

// A view stays tied to its arena even after the last mapping goes, so only the arena's end frees
// it. With 7 slots the loop makes 15 arenas, and would stop at the eighth if views were not given
// back.
TEST(SystemViews, EndedArenasGiveTheirViewsBack) {
  for (unsigned i = 0; i < 2 * ntctl::kUserViewSlots + 1; ++i) {
    ntctl::Arena* arena = ntctl::CreateUserArena();
    void* user = arena->Allocate(16, 0);
    ntctl::UnmapSystemAlias(ntctl::MapSystemAlias(user, 16), 16);
    ntctl::DestroyUserArena(arena);
  }
  SUCCEED();
}

// The view is a shared mapping of the arena's memory file, so the bytes stay readable through it
// after the arena has ended.
TEST(SystemViews, AMappingOutlivesTheArenaItShows) {
  ntctl::Arena* arena = ntctl::CreateUserArena();
  auto* user = static_cast<char*>(arena->Allocate(16, 0));
  user[3] = 'a';
  auto* system = static_cast<char*>(ntctl::MapSystemAlias(user, 16));
  ntctl::DestroyUserArena(arena);
  EXPECT_TRUE(MmIsAddressValid(system));
  EXPECT_EQ(system[3], 'a');
  // The last mapping of an ended arena also hides the view, which frees its slot.
  ntctl::UnmapSystemAlias(system, 16);
  EXPECT_FALSE(MmIsAddressValid(system));
}

// No alias is involved here: this is about the arena's own address.
TEST(SystemViews, AnArenaSlotWithoutAnArenaIsInvalid) {
  ntctl::Arena* arena = ntctl::CreateUserArena();
  void* user = arena->Allocate(16, 0);
  EXPECT_TRUE(MmIsAddressValid(user));
  ntctl::DestroyUserArena(arena);
  EXPECT_FALSE(MmIsAddressValid(user));
}

using SystemAliasDeathTest = SystemAliasTest;

// Eight arenas ask for seven views and none is destroyed, so the eighth mapping stops. The
// expected text spells out the 7 and must change along with kUserViewSlots.
TEST(SystemViewsDeathTest, StopsWhenEveryUserViewIsTaken) {
  EXPECT_DEATH(
      {
        for (unsigned i = 0; i <= ntctl::kUserViewSlots; ++i) {
          ntctl::MapSystemAlias(ntctl::CreateUserArena()->Allocate(16, 0), 16);
        }
      },
      "MapSystemAlias\\(0x[0-9a-f]+, 16\\): all 7 system views of user arenas are in use");
}

TEST_F(SystemAliasDeathTest, MappingMemoryOutsideTheArenasStops) {
  char onStack[16];
  EXPECT_DEATH(ntctl::MapSystemAlias(onStack, sizeof onStack), "MapSystemAlias\\(0x[0-9a-f]+, 16\\): not inside one arena");
}

// The address lies in the kernel arena's view, so the view is found, but no mapping in it matches.
TEST_F(SystemAliasDeathTest, UnmappingWhatWasNotMappedStops) {
  void* nowhere = reinterpret_cast<void*>(ntctl::kSystemAliasBase + 0x123);
  EXPECT_DEATH(ntctl::UnmapSystemAlias(nowhere, 8), "UnmapSystemAlias\\(0x[0-9a-f]+, 8\\): no system mapping there");
}

TEST_F(SystemAliasDeathTest, TouchingPastTheBufferThroughTheAliasIsCaught) {
  if (!testsupport::kSanitizerBuild) GTEST_SKIP() << "only the sanitizer build catches this";
  void* user = arena_->Allocate(64, 0);
  // Volatile keeps the compiler from dropping the stray store. Byte 64 starts a new 8-byte
  // granule, the unit in which the sanitizer tracks memory, so it is still poisoned.
  auto* system = static_cast<volatile char*>(ntctl::MapSystemAlias(user, 64));
  EXPECT_DEATH(system[64] = 1, "use-after-poison");
}

TEST_F(SystemAliasDeathTest, TouchingAnUnmappedAliasIsCaught) {
  if (!testsupport::kSanitizerBuild) GTEST_SKIP() << "only the sanitizer build catches this";
  void* user = arena_->Allocate(64, 0);
  auto* system = static_cast<volatile char*>(ntctl::MapSystemAlias(user, 64));
  ntctl::UnmapSystemAlias(const_cast<char*>(system), 64);
  // The view stays mapped while the arena lives, so only the poison makes this write fail.
  EXPECT_DEATH(system[0] = 1, "use-after-poison");
}

}  // namespace
