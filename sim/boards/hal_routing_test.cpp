// The boards on the machine's buses: the driver's port, register and
// configuration-space calls reach them through the HAL.
#include <gtest/gtest.h>

#include "board_set.h"
#include "nt/hal.h"

namespace sim {
namespace {

// The HAL port routines take a pointer whose value is the port number; widening to ULONG_PTR first
// makes the integer pointer-sized.
PUCHAR Port(USHORT port) { return reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port)); }

class HalRoutingTest : public ::testing::Test {
 protected:
  // The machine's bus is shared by the whole process, so claims left by one test would reach the
  // next. This runs before the fixture's members are destroyed.
  void TearDown() override { ntctl::Bus::Machine().Reset(); }

  ManualScheduler clock;
  MachineBoardHost host;
  // Declared last because it keeps references to the clock and the host; it is therefore also
  // destroyed first.
  BoardSet boards{clock, host};
};

TEST_F(HalRoutingTest, IndexPortProbeReachesTheBoardAtItsAlias) {
  BoardConfig config;
  config.kind = HardwareKind::IndexPort;
  config.ioBase = 0x3A0;
  config.irq = 11;
  boards.Add(config);
  // 0x7A0 is 0x3A0 + 0x400, and both give 0x3A0 under the ten-bit mask.
  for (USHORT p : {USHORT{0x3A0}, USHORT{0x7A0}}) {
    // The latch is at offset 2, the ISAC data port at 0 and the HSCX data port at 1. The HSCX
    // status register at 0x21 idles at 0x48, so the ISAC register must supply 0x7C to reach the
    // sum 0xC4.
    WRITE_PORT_UCHAR(Port(p + 2), 0x31);
    int sum = READ_PORT_UCHAR(Port(p));
    WRITE_PORT_UCHAR(Port(p + 2), 0x21);
    sum += READ_PORT_UCHAR(Port(p + 1));
    EXPECT_EQ(sum, 0xC4) << "at 0x" << std::hex << p;
    // Writing 0 selects the interrupt code for read-back and leaves bit 0 clear, so the chips stay
    // out of reset. IRQ 11 is the fourth jumper entry, code 3.
    WRITE_PORT_UCHAR(Port(p + 3), 0);
    EXPECT_EQ(READ_PORT_UCHAR(Port(p + 3)) & 3, 3) << "interrupt code of IRQ 11";
  }
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedPortAccesses(), 0u);
}

TEST_F(HalRoutingTest, FifoBufferWriteFillsTheXfifoOnceThroughOneAddressWrite) {
  BoardConfig config;
  config.kind = HardwareKind::OffsetPorts;
  config.ioBase = 0x300;
  config.irq = 5;
  Board& board = boards.Add(config);
  struct Line : IsacLine {
    void OnCommand(UCHAR) override {}
    void OnFrame(std::span<const UCHAR> frame) override { frames.emplace_back(frame.begin(), frame.end()); }
    std::vector<std::vector<UCHAR>> frames;
  } line;
  // The line is attached before anything is sent, so the frame has a receiver.
  board.WithChips([&](IsacS& isac, Hscx&) { isac.AttachLine(&line); });
  UCHAR frame[20];
  for (UCHAR i = 0; i < sizeof frame; ++i) frame[i] = static_cast<UCHAR>(0x30 + i);
  WRITE_PORT_UCHAR(Port(0x304), 0x00);
  // The buffer routine writes every octet to the same port, so the single address write before it
  // must hold for all 20.
  WRITE_PORT_BUFFER_UCHAR(Port(0x301), frame, sizeof frame);
  WRITE_PORT_UCHAR(Port(0x304), 0x21);
  // The command follows the data because it sends what the FIFO already holds.
  WRITE_PORT_UCHAR(Port(0x301), 0x0A);
  // The clock is moved by hand; 100 octet times leave ample room for a 20-octet frame.
  clock.AdvanceBy(100 * IsacS::kOctetTime);
  ASSERT_EQ(line.frames.size(), 1u);
  EXPECT_EQ(line.frames[0], std::vector<UCHAR>(frame, frame + sizeof frame));
}

TEST_F(HalRoutingTest, PciScanFindsTheBridgeAndItsWindowReachesTheChips) {
  BoardConfig config;
  config.kind = HardwareKind::PciBridge;
  config.irq = 9;
  config.pciSlot = 7;
  config.pciWindow = 0xE0004000;
  boards.Add(config);
  PCI_COMMON_CONFIG space{};
  PCI_SLOT_NUMBER slot{};
  slot.u.bits.DeviceNumber = 7;
  // HalGetBusData returns the number of bytes it delivered, so a full-size result shows that the
  // slot answered.
  ASSERT_EQ(HalGetBusData(PCIConfiguration, 0, slot.u.AsULONG, &space, sizeof space), sizeof space);
  EXPECT_EQ(space.VendorID, 0x109E);
  EXPECT_EQ(space.DeviceID, 0x0350);
  EXPECT_EQ(space.u.type0.BaseAddresses[0], 0xE0004000u);
  EXPECT_EQ(space.u.type0.InterruptLine, 9);

  PHYSICAL_ADDRESS physical{};
  physical.QuadPart = 0xE0004000;
  auto* window = static_cast<PUCHAR>(MmMapIoSpace(physical, 0x1000, MmNonCached));
  ASSERT_NE(window, nullptr);
  // Offsets are in bytes, so they are added to the byte pointer before the cast to ULONG.
  auto reg = [&](ULONG offset) { return reinterpret_cast<PULONG>(window + offset); };
  // One read cycle of HSCX STAR (local 0x21).
  ULONG idle = (0x21u << 19) | (0x21u >> 5) | 0x000700E0;
  WRITE_REGISTER_ULONG(reg(0x200), 0xFFFFFFFF);
  WRITE_REGISTER_ULONG(reg(0x118), 0x00FF00E7);
  WRITE_REGISTER_ULONG(reg(0x200), idle);
  WRITE_REGISTER_ULONG(reg(0x200), idle & ~0x00050000u);
  ULONG value = 0;
  // The last of the five reads is kept; the octet sits in its bits 8 to 15.
  for (int i = 0; i < 5; ++i) value = READ_REGISTER_ULONG(reg(0x200));
  WRITE_REGISTER_ULONG(reg(0x200), idle);
  EXPECT_EQ((value >> 8) & 0xFF, 0x48u);
  MmUnmapIoSpace(window, 0x1000);
}

TEST_F(HalRoutingTest, CardsSharingAnIrqHoldItUntilBothAreAcknowledged) {
  // The cards differ in ports and socket and share just the interrupt.
  const USHORT bases[] = {0x300, 0x320};
  for (ULONG socket : {0u, 1u}) {
    BoardConfig config;
    config.kind = HardwareKind::OffsetPorts;
    config.ioBase = bases[socket];
    config.irq = 5;
    config.pcCardSocket = socket;
    boards.Add(config);
  }
  auto isacWrite = [](USHORT base, UCHAR reg, UCHAR value) {
    WRITE_PORT_UCHAR(Port(base + 4), reg);
    WRITE_PORT_UCHAR(Port(base + 1), value);
  };
  auto isacRead = [](USHORT base, UCHAR reg) {
    WRITE_PORT_UCHAR(Port(base + 4), reg);
    return READ_PORT_UCHAR(Port(base + 1));
  };
  ntctl::InterruptLine& line = ntctl::Bus::Machine().IrqLine(5);
  for (USHORT base : bases) {
    isacWrite(base, 0x20, 0x00);  // MASK: all open
    isacWrite(base, 0x31, 0x03);  // CIX0 TIM: the C/I change raises CISQ
  }
  clock.AdvanceBy(100 * IsacS::kOctetTime);
  // Both requests must be pending at once, or the release checks below would prove nothing about
  // sharing.
  ASSERT_TRUE(boards[0].LineAsserted() && boards[1].LineAsserted()) << "TIM raised no CISQ";
  ASSERT_TRUE(line.IsAsserted());

  isacRead(bases[0], 0x31);  // reading CIR0 clears CISQ
  EXPECT_FALSE(boards[0].LineAsserted());
  // The bus line has to be the OR of the cards' requests: it stays up while the second card still
  // asks.
  EXPECT_TRUE(line.IsAsserted()) << "the first card's acknowledge cleared the second card's request";
  isacRead(bases[1], 0x31);
  EXPECT_FALSE(line.IsAsserted());
}

}  // namespace
}  // namespace sim
