// The PCI board's bus cycles against golden traces of the bridge window:
// every register write and paced read, with the words worked out by hand
// from the GPIO bit assignment.
#include "pci_bridge.h"

#include <gtest/gtest.h>

#include "bind_hardware_access.h"
#include "board_routines.h"
#include "hw_test_support.h"
#include "nt/hal.h"

namespace hwtest {
namespace {

constexpr ULONGLONG WINDOW = 0xE0001000;
constexpr ULONG DATA = 0x200, ENABLE = 0x118;

// Each entry expects the value 0; a test that sets memoryValue has to patch the reads in its
// expected trace before comparing.
std::vector<Access> Reads(int count) { return std::vector<Access>(count, Access{'R', DATA, 0}); }

// The paced reads return the recorder's memory value; traces compare them
// with 0 unless a test sets it.
std::vector<Access> Join(std::initializer_list<std::vector<Access>> parts) {
  std::vector<Access> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Covers the data register only. The output enable goes to another register, so the traces spell
// that access out between two calls.
std::vector<Access> Writes(std::initializer_list<ULONG> words) {
  std::vector<Access> all;
  for (ULONG word : words) all.push_back({'W', DATA, word});
  return all;
}

// Runs the bridge code against a recording device that claims the window's address range, so each
// register access ends up in device.trace. The tests go through the bound access table rather than
// calling PciLocalRead or PciLocalWrite, which also checks the address arithmetic of the PCI
// layout.
class PciBridgeTest : public HwFixture {
 protected:
  void SetUp() override {
    HwFixture::SetUp();
    ntctl::Bus::Machine().ClaimMemory(device, WINDOW, 0x1000);
    PHYSICAL_ADDRESS physical{};
    physical.QuadPart = WINDOW;
    window = MmMapIoSpace(physical, 0x1000, MmNonCached);
    ASSERT_NE(window, nullptr);
    // The pointer has to be stored before a test makes its first bus cycle, since a cycle without
    // a window ends in Fatal.
    PciBridgeSetBase(window);
    // ISAC registers start at local 0x80 and HSCX registers at 0; the layout adds the register
    // number to these, so ISAC register 0x21 is local address 0xA1.
    record = RecordFor(HW_KIND_PCI_BRIDGE, 0x80, 0);
    ASSERT_EQ(BindHardwareAccess(&record), 1u);
  }
  void TearDown() override {
    // The bridge code keeps its pointer in a file-wide variable that outlives the fixture. It is
    // cleared before the unmap so that a later cycle stops in Fatal instead of using a stale
    // mapping.
    PciBridgeSetBase(nullptr);
    if (window != nullptr) MmUnmapIoSpace(window, 0x1000);
    HwFixture::TearDown();
  }

  RecordingDevice device{WINDOW};
  PVOID window = nullptr;
  AdapterRecord record{};
};

// Address 0xA1 gives 0x05080000 | 0x5; with the data byte 0x55 in bits 8-15 and the idle strobes
// that is 0x050F55E5. Clearing the write strobes 0x00060000 leaves 0x050955E5.
TEST_F(PciBridgeTest, IsacWriteIsOneWriteCycleAtLocalA1) {
  record.HwAccess.IsacWrite(record.IsacPort, 0x21, 0x55);
  std::vector<Access> expected = Join({Writes({0xFFFFFFFF}),
                                       {{'W', ENABLE, 0x00FFFFE7}},
                                       Writes({0x050F55E5, 0x050955E5}),
                                       Reads(2),
                                       Writes({0x050F55E5}),
                                       Reads(3)});
  EXPECT_EQ(Text(device.trace), Text(expected));
}

// Address 0x21 idles at 0x010F00E1, and clearing the read strobes 0x00050000 gives 0x010A00E1. The
// enable word leaves bits 8-15 undriven, because the chip puts its byte there.
TEST_F(PciBridgeTest, HscxReadTakesTheFifthPacedRead) {
  device.memoryValue = 0x0000C400;
  EXPECT_EQ(record.HwAccess.HscxRead(record.HscxPort, 0x21), 0xC4);
  std::vector<Access> expected = Join({Writes({0xFFFFFFFF}),
                                       {{'W', ENABLE, 0x00FF00E7}},
                                       Writes({0x010F00E1, 0x010A00E1}),
                                       Reads(5),
                                       Writes({0x010F00E1}),
                                       Reads(3)});
  for (Access& a : expected) {
    if (a.op == 'R') a.value = 0x0000C400;
  }
  EXPECT_EQ(Text(device.trace), Text(expected));
}

// 0x80 + 0x90 is beyond the local bus's byte: the write wraps to 0x10, the
// read keeps the carry.
TEST_F(PciBridgeTest, IsacAddressWrapsForWritesOnly) {
  record.HwAccess.IsacWrite(record.IsacPort, 0x90, 0x00);
  // Entries 0 and 1 are the all-ones word and the output enable, so entry 2 is the first word that
  // carries an address.
  ASSERT_GE(device.trace.size(), 3u);
  EXPECT_EQ(Text(device.trace[2]), Text(Access{'W', DATA, 0x008700E0})) << "write at local 0x10";
  device.Clear();
  record.HwAccess.IsacRead(record.IsacPort, 0x90);
  ASSERT_GE(device.trace.size(), 3u);
  EXPECT_EQ(Text(device.trace[2]), Text(Access{'W', DATA, 0x088700E8})) << "read at local 0x110";
}

// Address 0x40 gives 0x02000000 | 0x2, so the octet 0x11 idles at 0x020711E2. In a block each
// octet is followed by two trailing reads, where a single access has three, and the address stays
// the same for all octets.
TEST_F(PciBridgeTest, FifoBlockSetsTheEnableOnceAndPacesEachOctet) {
  UCHAR octets[2] = {0x11, 0x22};
  record.HwAccess.HscxFifoWrite(record.HscxPort, 0x40, octets, 2);
  std::vector<Access> expected = Join({Writes({0xFFFFFFFF}),
                                       {{'W', ENABLE, 0x00FFFFE7}},
                                       Writes({0x020711E2, 0x020111E2}), Reads(2), Writes({0x020711E2}), Reads(2),
                                       Writes({0x020722E2, 0x020122E2}), Reads(2), Writes({0x020722E2}), Reads(2)});
  EXPECT_EQ(Text(device.trace), Text(expected));

  device.Clear();
  device.memoryValue = 0x00007700;
  UCHAR in[2]{};
  record.HwAccess.IsacFifoRead(record.IsacPort, in, 2);
  EXPECT_EQ(in[0], 0x77);
  EXPECT_EQ(in[1], 0x77);
  std::vector<Access> reads = Join({Writes({0xFFFFFFFF}),
                                    {{'W', ENABLE, 0x00FF00E7}},
                                    Writes({0x040700E4, 0x040200E4}), Reads(5), Writes({0x040700E4}), Reads(2),
                                    Writes({0x040700E4, 0x040200E4}), Reads(5), Writes({0x040700E4}), Reads(2)});
  for (Access& a : reads) {
    if (a.op == 'R') a.value = 0x00007700;
  }
  EXPECT_EQ(Text(device.trace), Text(reads));
}

// Register 0xC5 gives 0x06280000 | 0x6 and, with the idle strobes, 0x062F00E6; nothing from
// BoardPort is added.
TEST_F(PciBridgeTest, BoardRegistersSitAtTheirOwnLocalAddress) {
  record.HwAccess.BoardRead(record.BoardPort, 0xC5);
  ASSERT_GE(device.trace.size(), 3u);
  EXPECT_EQ(Text(device.trace[2]), Text(Access{'W', DATA, 0x062F00E6}));
}

TEST_F(PciBridgeTest, ResetHoldsBit7LowFor100Ms) {
  // The recorder answers each read with this same word, bit 7 set, so the second half shows the
  // bit written back as high and the other bits unchanged.
  device.memoryValue = 0x123456F8;
  record.HwAccess.BoardReset(&record);
  std::vector<Access> expected = {
      {'W', ENABLE, 0x00FFFFE7}, {'W', DATA, 0xFFFFFFFF}, {'R', DATA, 0x123456F8}, {'W', DATA, 0x12345678},
      {'W', ENABLE, 0x00FFFFE7}, {'W', DATA, 0xFFFFFFFF}, {'R', DATA, 0x123456F8}, {'W', DATA, 0x123456F8}};
  ASSERT_EQ(Text(device.trace), Text(expected));
  // Entry 3 pulls the reset low and entry 4 opens the release sequence, so the whole stall lies
  // between them.
  EXPECT_EQ(device.times[4] - device.times[3], 100 * ntctl::kClockMillisecond);
}

// The data byte lies in bits 8-15 on top of the 0xC5 address word: 0x062F00E6 with 0x80 becomes
// 0x062F80E6.
TEST_F(PciBridgeTest, ModeRegisterWriteGoesThroughTheSynchronisedBoardSlot) {
  BoardWriteModeRegister(&record, 1);
  ASSERT_GE(device.trace.size(), 4u);
  EXPECT_EQ(Text(device.trace[2]), Text(Access{'W', DATA, 0x062F80E6})) << "0x80 to 0xC5";
  device.Clear();
  BoardWriteModeRegister(&record, 0);
  ASSERT_GE(device.trace.size(), 3u);
  EXPECT_EQ(Text(device.trace[2]), Text(Access{'W', DATA, 0x062F7FE6})) << "0x7F to 0xC5";
}

TEST_F(PciBridgeTest, SettleReadsAreFiveReadCyclesOfFF) {
  BoardSettleReads(&record);
  int strobes = 0;
  for (const Access& a : device.trace) {
    // Skips the all-ones word that opens a cycle; the enable writes drop out by their address.
    // What remains must be the idle word or the strobe word for address 0xFF, and the strobe word
    // occurs once per cycle, so counting it counts cycles.
    if (a.op == 'W' && a.address == DATA && a.value != 0xFFFFFFFF) {
      EXPECT_TRUE(a.value == 0x07FF00E7 || a.value == 0x07FA00E7) << Text(a);
      strobes += a.value == 0x07FA00E7;
    }
  }
  EXPECT_EQ(strobes, 5);
}

// Uses no fixture, so no window is mapped. The second argument is a pattern matched against what
// the dying child process prints to stderr, which ties this test to the wording in Register.
TEST(PciBridgeDeathTest, CycleWithoutAWindowStopsLoudly) {
  PciBridgeSetBase(nullptr);
  EXPECT_DEATH(PciLocalRead(0x21), "before the window was stored");
}

}  // namespace
}  // namespace hwtest
