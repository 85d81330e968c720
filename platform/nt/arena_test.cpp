/*
 * Tests where arenas lie and how they treat blocks. The layout tests create and destroy arenas
 * themselves, while the block tests get a fresh user arena from a fixture. The death tests expect
 * the process to stop with a message that names the caller or the arena, and two of them need the
 * sanitizer build to notice a bad access.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nt_test_support.h"
#include "ntctl/arena.h"
#include "testsupport/sanitizer_build.h"

namespace {

using ntctl::Arena;

using nttest::Address;

// A user arena for one test, given back at the end.
class UserArenaTest : public testing::Test {
 protected:
  void TearDown() override { ntctl::DestroyUserArena(arena_); }
  // gtest builds a new fixture for each test, so this runs once per test and pairs with TearDown.
  Arena* arena_ = ntctl::CreateUserArena();
};

TEST(ArenaLayout, SeveralArenasLieApartBelowTheSanitizerShadow) {
  Arena& kernel = ntctl::KernelArena();
  EXPECT_GE(kernel.Size(), 256u << 20);
  EXPECT_LE(kernel.Base() + kernel.Size(), 0x7FFF8000u);
  std::vector<Arena*> users;
  for (int i = 0; i < 4; ++i) users.push_back(ntctl::CreateUserArena());
  std::vector<const Arena*> all(users.begin(), users.end());
  all.push_back(&kernel);
  for (const Arena* arena : all) {
    EXPECT_LE(arena->Base() + arena->Size(), 0x7FFF8000u) << arena->Name();
    for (const Arena* other : all) {
      if (other == arena) continue;
      // Two ranges are apart if either one ends at or before the other's start; touching ends are
      // allowed.
      EXPECT_TRUE(arena->Base() + arena->Size() <= other->Base() || other->Base() + other->Size() <= arena->Base())
          << arena->Name() << " overlaps " << other->Name();
    }
  }
  for (const Arena* user : users) EXPECT_GE(user->Size(), 64u << 20) << user->Name();
  for (Arena* user : users) ntctl::DestroyUserArena(user);
}

TEST(ArenaLayout, ArenaOfFindsTheArenaHoldingAnAddress) {
  Arena* first = ntctl::CreateUserArena();
  Arena* second = ntctl::CreateUserArena();
  void* inFirst = first->Allocate(100, 0);
  void* inSecond = second->Allocate(100, 0);
  void* inKernel = ntctl::KernelArena().Allocate(100, 0);
  int onStack = 0;

  EXPECT_EQ(ntctl::ArenaOf(inFirst), first);
  EXPECT_EQ(ntctl::ArenaOf(inSecond), second);
  EXPECT_EQ(ntctl::ArenaOf(inKernel), &ntctl::KernelArena());
  EXPECT_EQ(ntctl::ArenaOf(&onStack), nullptr);

  // The kernel arena outlives the test, so its block is freed by hand; blocks in user arenas go
  // with their arena.
  ntctl::KernelArena().Free(inKernel, "test");
  ntctl::DestroyUserArena(second);
  // Only the address is looked up here. The memory behind it is already unmapped and must not be
  // read.
  EXPECT_EQ(ntctl::ArenaOf(inSecond), nullptr) << "a destroyed arena is still found";
  ntctl::DestroyUserArena(first);
}

TEST(ArenaLayout, ADestroyedUserArenaSlotIsUsedAgain) {
  Arena* first = ntctl::CreateUserArena();
  const std::uintptr_t base = first->Base();
  ntctl::DestroyUserArena(first);
  Arena* again = ntctl::CreateUserArena();
  EXPECT_EQ(again->Base(), base);
  ntctl::DestroyUserArena(again);
}

TEST(ArenaLayoutDeathTest, StopsWhenEveryUserArenaSlotIsTaken) {
  EXPECT_DEATH(
      {
        for (unsigned i = 0; i <= ntctl::kUserArenaSlots; ++i) ntctl::CreateUserArena();
      },
      "CreateUserArena: all 16 user arenas are in use");
}

TEST_F(UserArenaTest, BlocksAreAlignedDisjointAndInsideTheArena) {
  // The sizes lie on and around the 16-byte rounding step and the 4096-byte page, with 0 as the
  // smallest case.
  const std::size_t sizes[] = {0, 1, 15, 16, 17, 100, 4095, 4096, 100000};
  std::vector<std::pair<std::uintptr_t, std::size_t>> blocks;
  for (std::size_t size : sizes) {
    void* p = arena_->Allocate(size, 0);
    EXPECT_EQ(Address(p) % 16, 0u) << "size " << size;
    EXPECT_TRUE(arena_->Contains(p, size)) << "size " << size;
    std::memset(p, 0x5A, size);
    blocks.emplace_back(Address(p), size);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t j = i + 1; j < blocks.size(); ++j) {
      const auto [a, aSize] = blocks[i];
      const auto [b, bSize] = blocks[j];
      // An empty block counts as one byte, so it too must have an address that no other block
      // shares.
      EXPECT_TRUE(a + std::max<std::size_t>(aSize, 1) <= b || b + std::max<std::size_t>(bSize, 1) <= a)
          << "blocks of " << aSize << " and " << bSize << " bytes overlap";
    }
  }
}

TEST_F(UserArenaTest, FreeGivesBackTheRequestedSizeAndLabel) {
  // 77 is not a multiple of 16, so returning the rounded size 80 would show, and the label doesn't
  // fit in 32 bits, so cutting it would show as well.
  void* p = arena_->Allocate(77, 0x1234567890ull);
  const Arena::Block block = arena_->Free(p, "test");
  EXPECT_EQ(block.size, 77u);
  EXPECT_EQ(block.label, 0x1234567890ull);
}

TEST_F(UserArenaTest, AFreedBlockIsNotHandedOutAgainAtOnce) {
  // It waits in quarantine, so a late write through a stale pointer cannot
  // land in the next owner's block.
  void* first = arena_->Allocate(256, 0);
  arena_->Free(first, "test");
  // The first block takes 288 bytes with its redzones, far below the quarantine limit, so its
  // range is not free yet.
  void* second = arena_->Allocate(256, 0);
  EXPECT_NE(second, first);
  arena_->Free(second, "test");
}

TEST_F(UserArenaTest, FreedMemoryIsUsedAgain) {
  // Twenty blocks of 8 MiB only fit a 64 MiB arena if freed ones come back.
  for (int i = 0; i < 20; ++i) arena_->Free(arena_->Allocate(8u << 20, 0), "test");
  SUCCEED();
}

TEST_F(UserArenaTest, ContainsChecksTheWholeRange) {
  const auto base = reinterpret_cast<const char*>(arena_->Base());
  EXPECT_TRUE(arena_->Contains(base, arena_->Size()));
  // One byte too long is refused by the length check alone, whatever the start.
  EXPECT_FALSE(arena_->Contains(base, arena_->Size() + 1));
  EXPECT_TRUE(arena_->Contains(base + arena_->Size() - 1, 1));
  EXPECT_FALSE(arena_->Contains(base + arena_->Size(), 1));
  EXPECT_FALSE(arena_->Contains(base - 1, 2));
}

using UserArenaDeathTest = UserArenaTest;

// 60 and 8 MiB don't fit in 64 MiB together, and nothing waits in quarantine to be released. The
// message gives the requested size, 8 x 1,048,576 bytes, without redzones.
TEST_F(UserArenaDeathTest, ExhaustionStopsLoudly) {
  EXPECT_DEATH(
      {
        arena_->Allocate(60u << 20, 0);
        arena_->Allocate(8u << 20, 0);
      },
      "user arena [0-9]+ exhausted: 8388608 bytes requested");
}

TEST_F(UserArenaDeathTest, FreeingAPointerInsideABlockStops) {
  // The pointer 16 bytes in is aligned and lies within the block, but blocks are found by their
  // exact start only.
  char* p = static_cast<char*>(arena_->Allocate(64, 0));
  EXPECT_DEATH(arena_->Free(p + 16, "HeapFree"), "HeapFree\\(0x[0-9a-f]+\\): not a block of the user arena");
}

TEST_F(UserArenaDeathTest, FreeingTwiceStops) {
  void* p = arena_->Allocate(64, 0);
  // The block's 96 bytes stay in quarantine, which is how the second call can tell a double free
  // from an unknown pointer.
  arena_->Free(p, "HeapFree");
  EXPECT_DEATH(arena_->Free(p, "HeapFree"), "HeapFree\\(0x[0-9a-f]+\\): block of the user arena [0-9]+ freed twice");
}

TEST_F(UserArenaDeathTest, UseOfAFreedBlockIsCaught) {
  if (!testsupport::kSanitizerBuild) GTEST_SKIP() << "only the sanitizer build catches this";
  // Volatile keeps the compiler from dropping the store, whose value nobody reads.
  auto* p = static_cast<volatile char*>(arena_->Allocate(64, 0));
  arena_->Free(const_cast<char*>(p), "test");
  EXPECT_DEATH(p[10] = 1, "use-after-poison");
}

TEST_F(UserArenaDeathTest, ReadingBeforeABlockIsCaught) {
  if (!testsupport::kSanitizerBuild) GTEST_SKIP() << "only the sanitizer build catches this";
  auto* p = static_cast<volatile char*>(arena_->Allocate(64, 0));
  // The byte before the block is the last one of its left redzone.
  EXPECT_DEATH((void)p[-1], "use-after-poison");
}

}  // namespace
