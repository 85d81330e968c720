/*
 * Checks that blocks from the three Win32 allocators lie below 4 GiB in the program's user arena,
 * start zeroed and can be freed, and that a second free ends the process.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "testsupport/client_program.h"
#include "testsupport/death_tests.h"
#include "win32_test_support.h"

namespace {

constexpr std::uintptr_t k4GiB = 0x100000000ull;

TEST(HeapTest, AllocatorsHandOutLowZeroedBlocksAndTakeThemBack) {
  testsupport::ClientProgram program("heap");
  struct Case {
    const char* allocator;
    void* block;
  };
  // The frees below pick blocks by position, so the order of these rows matters.
  const Case cases[] = {
      {"HeapAlloc", HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 100)},
      {"GlobalAlloc", GlobalAlloc(GPTR, 100)},
      {"LocalAlloc", LocalAlloc(LPTR, 100)},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.block, nullptr) << c.allocator;
    // Tests the block's end, not just its start: one at 0xFFFFFF9C would end at exactly 4 GiB and
    // fail.
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(c.block) + 100, k4GiB) << c.allocator << " above 4 GiB";
    EXPECT_TRUE(program.Process()->UserArena->Contains(c.block, 100)) << c.allocator << " outside the user arena";
    const auto* bytes = static_cast<const BYTE*>(c.block);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << c.allocator << " byte " << i;
  }
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, cases[0].block), 100u);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, cases[0].block));
  EXPECT_EQ(GlobalFree(cases[1].block), nullptr);
  EXPECT_EQ(LocalFree(cases[2].block), nullptr);
}

TEST(HeapTest, FreeingABlockTwiceStopsTheMachine) {
  testsupport::UseFreshProcessForDeathTests();
  testsupport::ClientProgram program("heap");
  void* block = HeapAlloc(GetProcessHeap(), 0, 16);
  // Kept outside EXPECT_DEATH, so that only the second free can supply the expected death.
  HeapFree(GetProcessHeap(), 0, block);
  EXPECT_DEATH(HeapFree(GetProcessHeap(), 0, block), "HeapFree");
}

}  // namespace
