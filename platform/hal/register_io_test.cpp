/*
 * Maps I/O-space windows and checks where the register routines take each access. The fixture lets
 * a fake card claim one physical window; a test maps it, goes through READ_REGISTER and
 * WRITE_REGISTER calls, and compares the card's access log or the bus's count of unclaimed
 * accesses. The death tests cover misuse of a window: direct dereference, use after unmapping, a
 * wrong length and a reset while mapped. Tests that map a window unmap it again, since a bus reset
 * stops the machine while one is left.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hal_test_support.h"
#include "nt/hal.h"

namespace {

using haltest::Access;

constexpr ULONGLONG kWindowBase = 0xFEB00000;

PHYSICAL_ADDRESS Physical(ULONGLONG address) {
  PHYSICAL_ADDRESS physical;
  physical.QuadPart = static_cast<LONGLONG>(address);
  return physical;
}

class RegisterIoTest : public haltest::BusTest {
 protected:
  // Without this claim the accesses at kWindowBase would find no device, and the log comparisons
  // would have nothing to match.
  void SetUp() override {
    BusTest::SetUp();
    card.ClaimWindow(kWindowBase);
  }
};

TEST_F(RegisterIoTest, MappedWindowRoutesEachRegisterAccessToTheDevice) {
  auto* window = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindowBase), 0x1000, MmNonCached));
  ASSERT_NE(window, nullptr);
  // Preloads the card so that the read at 0x400 has a known answer.
  card.SetMemoryByte(0x400, 0x41);
  const UCHAR cor = READ_REGISTER_UCHAR(window + 0x400);
  WRITE_REGISTER_UCHAR(window + 0x402, 0x02);
  WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(window + 0x200), 0x80000001);
  const ULONG gpio = READ_REGISTER_ULONG(reinterpret_cast<PULONG>(window + 0x200));
  // Nothing is written between the two reads, so a cached or merged second read would show as a
  // missing log entry.
  const ULONG again = READ_REGISTER_ULONG(reinterpret_cast<PULONG>(window + 0x200));
  MmUnmapIoSpace(window, 0x1000);

  EXPECT_EQ(cor, 0x41);
  EXPECT_EQ(gpio, 0x80000001u);
  EXPECT_EQ(again, 0x80000001u);
  // An entry holds the kind, physical address, width in bytes and value. Offset 0x400 in the
  // window must appear as 0xFEB00400, and a ULONG as one access of width 4, not four of width 1.
  const std::vector<Access> expected = {{"memory read", kWindowBase + 0x400, 1, 0x41},
                                        {"memory write", kWindowBase + 0x402, 1, 0x02},
                                        {"memory write", kWindowBase + 0x200, 4, 0x80000001},
                                        {"memory read", kWindowBase + 0x200, 4, 0x80000001},
                                        {"memory read", kWindowBase + 0x200, 4, 0x80000001}};
  EXPECT_EQ(card.Accesses(), expected) << "every register call must reach the device, repeated reads included";
}

TEST_F(RegisterIoTest, WindowKeepsTheOffsetWithinThePageAndLiesBelow4GiB) {
  // The physical start 0xFEB00404 is not page aligned, so the returned pointer must end in 0x404
  // too. Two bytes further on is physical 0xFEB00406, the address expected in the log.
  auto* window = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindowBase + 0x404), 8, MmNonCached));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(window) & 0xFFF, 0x404u);
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(window), std::uintptr_t{1} << 32);
  WRITE_REGISTER_USHORT(reinterpret_cast<PUSHORT>(window + 2), 0x1234);
  MmUnmapIoSpace(window, 8);

  const std::vector<Access> expected = {{"memory write", kWindowBase + 0x406, 2, 0x1234}};
  EXPECT_EQ(card.Accesses(), expected);
}

// The pointers must differ while the physical target is the same: a byte written through one is
// read back through the other.
TEST_F(RegisterIoTest, TwoMappingsOfOnePhysicalRangeReachTheSameRegisters) {
  auto* first = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindowBase), 0x1000, MmNonCached));
  auto* second = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindowBase), 0x1000, MmNonCached));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  WRITE_REGISTER_UCHAR(first + 0x10, 0x5A);
  EXPECT_EQ(READ_REGISTER_UCHAR(second + 0x10), 0x5A);
  MmUnmapIoSpace(first, 0x1000);
  MmUnmapIoSpace(second, 0x1000);
}

TEST_F(RegisterIoTest, MappedAddressNoDeviceClaimsReadsAllOnesAndIsCounted) {
  // 0xD0000 lies outside the window the card claims; mapping it still succeeds, and the absence of
  // a device shows only on access.
  auto* window = static_cast<PUCHAR>(MmMapIoSpace(Physical(0xD0000), 0x1000, MmNonCached));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(READ_REGISTER_UCHAR(window), 0xFF);
  EXPECT_EQ(READ_REGISTER_USHORT(reinterpret_cast<PUSHORT>(window)), 0xFFFF);
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<PULONG>(window)), 0xFFFFFFFFu);
  WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(window), 0);
  MmUnmapIoSpace(window, 0x1000);
  // Three reads and one write make four; an access counts once whatever its width.
  EXPECT_EQ(bus.UnclaimedMemoryAccesses(), 4u);
}

TEST_F(RegisterIoTest, RegisterAccessOutsideAWindowIsAPlainMemoryAccess) {
  // An ordinary local variable, so its address belongs to no mapped window and the card's log must
  // stay empty.
  volatile ULONG cell = 7;
  WRITE_REGISTER_ULONG(const_cast<PULONG>(&cell), 0xCAFE);
  EXPECT_EQ(cell, 0xCAFEu);
  EXPECT_EQ(READ_REGISTER_ULONG(const_cast<PULONG>(&cell)), 0xCAFEu);
  EXPECT_TRUE(card.Accesses().empty());
}

TEST_F(RegisterIoTest, ZeroLengthMappingIsRefused) {
  EXPECT_EQ(MmMapIoSpace(Physical(kWindowBase), 0, MmNonCached), nullptr);
}

using RegisterIoDeathTest = RegisterIoTest;

TEST_F(RegisterIoDeathTest, DirectDereferenceOfAMappedWindowFaults) {
  auto* window = static_cast<volatile UCHAR*>(MmMapIoSpace(Physical(kWindowBase), 0x1000, MmNonCached));
  ASSERT_NE(window, nullptr);
  // The death statement runs in a child process, so the mapping survives in the parent and still
  // has to be unmapped below.
  EXPECT_DEATH((void)window[0x400], "");
  MmUnmapIoSpace(const_cast<PUCHAR>(window), 0x1000);
}

TEST_F(RegisterIoDeathTest, RegisterAccessToAnUnmappedPartOfTheWindowStops) {
  auto* window = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindowBase), 0x1000, MmNonCached));
  ASSERT_NE(window, nullptr);
  MmUnmapIoSpace(window, 0x1000);
  // After unmapping, the address must not fall back to a plain memory access; the lookup stops and
  // names the calling routine.
  EXPECT_DEATH(READ_REGISTER_UCHAR(window), "READ_REGISTER_UCHAR.*no I/O space is mapped there");
}

TEST_F(RegisterIoDeathTest, UnmapWithAnotherLengthStops) {
  auto* window = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindowBase), 0x1000, MmNonCached));
  ASSERT_NE(window, nullptr);
  // Unmapping needs the length that was mapped, 0x1000 here; half of it is not accepted as a
  // partial unmap.
  EXPECT_DEATH(MmUnmapIoSpace(window, 0x800), "not a mapping that MmMapIoSpace returned");
  MmUnmapIoSpace(window, 0x1000);
}

TEST_F(RegisterIoDeathTest, BusResetWithAWindowStillMappedStops) {
  auto* window = static_cast<PUCHAR>(MmMapIoSpace(Physical(kWindowBase), 0x1000, MmNonCached));
  ASSERT_NE(window, nullptr);
  // The leading 1 is the count of windows left open, and the backslashes keep the parentheses
  // literal in the pattern.
  EXPECT_DEATH(bus.Reset(), "1 I/O-space window\\(s\\) still mapped");
  MmUnmapIoSpace(window, 0x1000);
}

}  // namespace
