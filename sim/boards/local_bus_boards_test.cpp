// The boards with control registers: the PCI bridge (configuration space,
// GPIO cycles, bridge interrupt status) and the address/data pair card
// (chip id, reset, interrupt status and mask).
#include <gtest/gtest.h>

#include "board_set.h"
#include "board_test_support.h"
#include "pair_port_card.h"
#include "pci_bridge_board.h"

namespace sim::testing {
namespace {

// Aligned to 4 KiB, so BAR0 gives it back unchanged after dropping the low 12 bits.
constexpr ULONG kWindow = 0xE0002000;

class PciBridgeBoardTest : public ::testing::Test {
 protected:
  // The downcast relies on the PciBridge kind making the set build a PciBridgeBoard.
  PciBridgeBoard& Add(bool modeAnswers = true) {
    BoardConfig config;
    config.kind = HardwareKind::PciBridge;
    config.irq = 11;
    config.pciBus = 0;
    config.pciSlot = 6;
    config.pciWindow = kWindow;
    config.modeRegisterAnswers = modeAnswers;
    return static_cast<PciBridgeBoard&>(boards.Add(config));
  }
  ULONG Config32(Board& board, ULONG offset) {
    ULONG value = 0;
    // Configuration bytes are low byte first: 9E, 10, 50, 03 assemble to 0x0350109E.
    for (ULONG i = 0; i < 4; ++i) value |= ULONG{board.ReadConfig(offset + i)} << (8 * i);
    return value;
  }

  ManualScheduler clock;
  RecordingHost host;
  BoardSet boards{clock, host};
};

TEST_F(PciBridgeBoardTest, ConfigurationSpaceShowsTheBridgeInItsSlot) {
  PciBridgeBoard& board = Add();
  ASSERT_EQ(host.pci.count(&board), 1u);
  EXPECT_EQ(host.pci[&board].device, 6u);
  EXPECT_EQ(Config32(board, 0x00), 0x0350109Eu) << "vendor and device";
  EXPECT_EQ(Config32(board, 0x10), kWindow) << "BAR0";
  EXPECT_EQ(board.ReadConfig(0x3C), 11) << "interrupt line";
  EXPECT_EQ(board.ReadConfig(0x3D), 1) << "interrupt pin";
  EXPECT_EQ(host.memory[&board], std::make_pair(ULONGLONG{kWindow}, ULONGLONG{0x1000}));
}

TEST_F(PciBridgeBoardTest, Bar0SizesAsFourKilobytesAndMovesTheWindow) {
  PciBridgeBoard& board = Add();
  // Sizing by writing ones: the low 12 bits stay zero, and the lowest bit that sticks, 0x1000, is
  // the window size.
  for (ULONG i = 0; i < 4; ++i) board.WriteConfig(0x10 + i, 0xFF);
  EXPECT_EQ(Config32(board, 0x10), 0xFFFFF000u);
  const ULONG moved = 0xE0100000;
  // Ascending order matters, because the window moves with the top byte, here 0xE0, when the lower
  // three are already in.
  for (ULONG i = 0; i < 4; ++i) board.WriteConfig(0x10 + i, static_cast<UCHAR>(moved >> (8 * i)));
  EXPECT_EQ(Config32(board, 0x10), moved);
  EXPECT_EQ(host.memory[&board].first, moved);
  PciAccess access(board, moved);
  EXPECT_EQ(access.HscxRead(0x21), 0x48) << "chips not reached through the moved window";
}

TEST_F(PciBridgeBoardTest, GpioCycleAccessesTheChipOncePerStrobe) {
  PciBridgeBoard& board = Add();
  PciAccess access(board, kWindow);
  // The ISAC write of 0x55 to 0x21 on the wire: idle, strobe, paced reads.
  access.Reg(PciAccess::GPIO_DATA, 0xFFFFFFFF);
  access.Reg(PciAccess::GPIO_OUT_EN, PciAccess::kWriteEnable);
  access.Reg(PciAccess::GPIO_DATA, 0x050F55E5);
  // Bits 17 and 18 fall together, the write and cycle strobes. The low pins 101 give address bits
  // 5-7 and pin 19 gives bit 0, so the address is 0xA1, ISAC register 0x21; pins 8-15 carry 0x55.
  // Bit 7 stays high to keep the chips out of reset.
  access.Reg(PciAccess::GPIO_DATA, 0x050955E5);
  // The strobe stays low during these reads, and none of them may start another cycle.
  for (int i = 0; i < 5; ++i) access.Reg(PciAccess::GPIO_DATA);
  access.Reg(PciAccess::GPIO_DATA, 0x050F55E5);
  EXPECT_EQ(board.LocalCycles(), 1u);
  access.IsacWrite(0x22, 0xC9);
  EXPECT_EQ(access.IsacRead(0x22), 0xC9) << "ISAC MODE through the local bus";
  // One cycle from the hand-made write, one from IsacWrite and one from IsacRead.
  EXPECT_EQ(board.LocalCycles(), 3u) << "cycles counted per strobe, not per GPIO read";
}

TEST_F(PciBridgeBoardTest, ModeRegisterIdentificationBitAsConfigured) {
  for (bool answers : {true, false}) {
    // A fresh clock, host and set per round keep the two boards from sharing one window.
    ManualScheduler c;
    RecordingHost h;
    BoardSet set(c, h);
    BoardConfig config;
    config.kind = HardwareKind::PciBridge;
    config.irq = 11;
    config.pciWindow = kWindow;
    config.modeRegisterAnswers = answers;
    PciAccess access(set.Add(config), kWindow);
    EXPECT_EQ((access.LocalRead(0xC5) & 0x10) != 0, answers);
  }
}

TEST_F(PciBridgeBoardTest, ModeRegisterSwitchesTheS0Termination) {
  PciBridgeBoard& board = Add();
  PciAccess access(board, kWindow);
  access.LocalWrite(0xC5, 0x80);
  EXPECT_TRUE(board.TerminationOn());
  // With all bits but 0x80 set, termination must go off, which shows that no other bit switches
  // it.
  access.LocalWrite(0xC5, 0x7F);
  EXPECT_FALSE(board.TerminationOn());
}

TEST_F(PciBridgeBoardTest, ResetLineOnGpioBit7HoldsTheChips) {
  PciBridgeBoard& board = Add();
  PciAccess access(board, kWindow);
  access.IsacWrite(0x22, 0xC9);
  access.Reg(PciAccess::GPIO_OUT_EN, PciAccess::kWriteEnable);
  // Bit 7 alone goes low. The strobes stay high, so the reset happens without a local-bus cycle.
  access.Reg(PciAccess::GPIO_DATA, 0xFFFFFFFF & ~0x80u);
  access.Reg(PciAccess::GPIO_DATA, 0xFFFFFFFF);
  EXPECT_EQ(access.IsacRead(0x22), 0x00) << "ISAC MODE survived the reset line";
  EXPECT_EQ(access.LocalRead(0xC4), 0xFC) << "chip id after reset";
}

TEST_F(PciBridgeBoardTest, BridgeStatusFollowsTheBoardAndIsAcknowledged) {
  PciBridgeBoard& board = Add();
  PciAccess access(board, kWindow);
  access.IsacWrite(0x31, 0x03);  // TIM: CISQ pending, board status still masked
  EXPECT_EQ(access.Reg(PciAccess::INT_STAT) & 0x200, 0u) << "masked board status reached the bridge";
  // Mask 0xC0 uncovers the six status bits. The write is itself a local-bus cycle, after which the
  // bridge checks the board again and latches the interrupt raised earlier.
  access.LocalWrite(0xC1, 0xC0);
  EXPECT_EQ(access.LocalRead(0xC1), 0x30) << "ISAC bits of the board status";
  EXPECT_EQ(access.Reg(PciAccess::INT_STAT) & 0x200, 0x200u);
  EXPECT_FALSE(host.Line(11)) << "bridge interrupt masked in 0x104";
  // The bridge latches the interrupt whatever its mask says; the mask decides whether the latch
  // reaches the line.
  access.Reg(PciAccess::INT_MASK, 0x200);
  EXPECT_TRUE(host.Line(11));
  access.AcknowledgeInterrupt();
  EXPECT_TRUE(host.Line(11)) << "still pending: the acknowledge must raise it again";
  // These ISAC reads remove the cause, so the next acknowledge finds nothing pending and the
  // status bit stays clear.
  access.IsacRead(0x20);
  access.IsacRead(0x31);
  access.AcknowledgeInterrupt();
  EXPECT_EQ(access.Reg(PciAccess::INT_STAT) & 0x200, 0u);
  EXPECT_FALSE(host.Line(11));
}

class PairPortCardTest : public ::testing::Test {
 protected:
  ManualScheduler clock;
  RecordingHost host;
  BoardSet boards{clock, host};
  // Built in the initializer because board is a reference and access, declared after it, needs it
  // bound.
  Board& board = boards.Add([] {
    BoardConfig config;
    config.kind = HardwareKind::AddressDataPair;
    config.ioBase = 0x280;
    config.irq = 5;
    return config;
  }());
  PairAccess access{board, 0x280};
};

TEST_F(PairPortCardTest, ChipIdProbeAfterReset) {
  // A value other than 0xFC goes in first, so the 0xFC read later must come from the reset and not
  // from the initial state.
  access.BoardWrite(0xC4, 0x78);
  access.IsacWrite(0x22, 0xC9);
  access.BoardWrite(0xC9, 0x20);
  EXPECT_EQ(access.IsacRead(0x22), 0x00) << "chips not held by 0xC9 bit 0x20";
  access.BoardWrite(0xC9, 0x00);
  EXPECT_EQ(access.BoardRead(0xC4), 0xFC);
  access.IsacWrite(0x22, 0xC9);
  EXPECT_EQ(access.IsacRead(0x22), 0xC9) << "chips still held after 0xC9 = 0";
  // Bit 1 is ignored, so both 0x48 and 0x4A pass.
  EXPECT_EQ(access.IsacRead(0x21) & 0xFD, 0x48);
  access.BoardWrite(0xC5, 0x80);
  EXPECT_TRUE(static_cast<PairPortCard&>(board).TerminationOn());
}

TEST_F(PairPortCardTest, StatusNamesTheChipThatInterruptsBehindTheMask) {
  struct Source {
    const char* name;
    std::function<void()> raise;
    UCHAR status;
  };
  // Each action makes one chip or channel interrupt; the last field is the status expected from
  // that source alone.
  const Source sources[] = {
      {"ISAC", [&] { access.IsacWrite(0x31, 0x03); }, 0x30},
      {"HSCX A", [&] { access.HscxWrite(0x21, 0x01); }, 0x0C},
      {"HSCX B", [&] { access.HscxWrite(0x61, 0x01); }, 0x03},
  };
  for (const Source& source : sources) {
    // The reset pulse clears what the previous source left pending, which would otherwise add its
    // bits to this round's status.
    access.BoardWrite(0xC9, 0x20);
    access.BoardWrite(0xC9, 0x00);
    access.BoardWrite(0xC1, 0xFF);
    // The chips' own masks are closed while the source is raised and opened afterwards, so the
    // interrupt then waits behind the board mask alone.
    access.IsacWrite(0x20, 0xFF);
    access.HscxWrite(0x20, 0xFF);
    access.HscxWrite(0x60, 0xFF);
    source.raise();
    access.IsacWrite(0x20, 0x00);
    access.HscxWrite(0x20, 0x00);
    access.HscxWrite(0x60, 0x00);
    EXPECT_EQ(access.BoardRead(0xC1), 0x00) << source.name << ": shown while masked";
    EXPECT_FALSE(host.Line(5)) << source.name;
    // Opening the mask must be enough to show the pending source and raise the line, with no new
    // chip event.
    access.BoardWrite(0xC1, 0xC0);
    EXPECT_EQ(access.BoardRead(0xC1), source.status) << source.name;
    EXPECT_TRUE(host.Line(5)) << source.name;
  }
}

}  // namespace
}  // namespace sim::testing
