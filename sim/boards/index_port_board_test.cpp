// The index-port ISA boards' own registers: the driver's two probes, the
// jumper read-back and the reset line on the control port.
#include <gtest/gtest.h>

#include "board_set.h"
#include "board_test_support.h"

namespace sim::testing {
namespace {

// Each test places its boards on a recording host and drives them through one-byte port reads and
// writes.
class IndexPortBoardTest : public ::testing::Test {
 protected:
  Board& Add(HardwareKind kind, USHORT base, ULONG irq, UCHAR model = 1, UCHAR configuration = 0) {
    BoardConfig config;
    config.kind = kind;
    config.ioBase = base;
    config.irq = irq;
    config.model = model;
    config.configuration = configuration;
    return boards.Add(config);
  }
  void Out(Board& board, USHORT port, UCHAR value) { board.WritePort(port, 1, value); }
  UCHAR In(Board& board, USHORT port) { return static_cast<UCHAR>(board.ReadPort(port, 1)); }

  ManualScheduler clock;
  RecordingHost host;
  // Declared last, so the boards are destroyed before the clock and host they were built on.
  BoardSet boards{clock, host};
};

// Probe method 1 at P: reset pulse, the ISAC/HSCX sum, then model,
// configuration and interrupt code through the control port.
struct MethodOneCase {
  ULONG irq;
  UCHAR interruptCode;
};

TEST_F(IndexPortBoardTest, MethodOneProbeAnswersAtTheBaseAndItsAlias) {
  const MethodOneCase cases[] = {{9, 0}, {5, 1}, {10, 2}, {11, 3}};
  USHORT base = 0x390;
  for (const MethodOneCase& c : cases) {
    Board& board = Add(HardwareKind::IndexPort, base, c.irq, 3, 2);
    // The alias lies 0x400 above the base, so the first board must answer at 0x390 and again at
    // 0x790.
    for (USHORT p : {base, static_cast<USHORT>(base + 0x400)}) {
      Out(board, p + 3, 1);
      Out(board, p + 3, 0);
      // The index written at P+2 serves both data ports: P reads the ISAC and P+1 the HSCX. A
      // wrong total does not tell which of them failed.
      Out(board, p + 2, 0x31);
      int sum = In(board, p);
      Out(board, p + 2, 0x21);
      sum += In(board, p + 1);
      EXPECT_EQ(sum, 0xC4) << "irq " << c.irq << " port 0x" << std::hex << p;
      // The value written selects what the low two bits read back: 3 the model, 2 the
      // configuration, 0 the interrupt code.
      Out(board, p + 3, 3);
      EXPECT_EQ(In(board, p + 3) & 3, 3) << "model";
      Out(board, p + 3, 2);
      EXPECT_EQ(In(board, p + 3) & 3, 2) << "configuration";
      Out(board, p + 3, 0);
      EXPECT_EQ(In(board, p + 3) & 3, c.interruptCode) << "irq " << c.irq;
    }
    // Earlier boards stay in the set, so the next one moves to free ports, 0x390 then 0x398.
    base += 8;
  }
}

TEST_F(IndexPortBoardTest, MethodZeroProbeSeesTheToggleTheJumperAndTheBoardCode) {
  const struct {
    ULONG irq;
    UCHAR jumper;
  } cases[] = {{7, 0}, {3, 1}, {5, 2}, {9, 3}};
  USHORT base = 0x160;
  for (const auto& c : cases) {
    Board& board = Add(HardwareKind::IndexPortBase3, base, c.irq, 5);
    UCHAR a = In(board, base + 5);
    UCHAR b = In(board, base + 5);
    // Bit 1 must flip between two reads while bits 2-3 hold still. Jumper 2 shows as 0x08 in both,
    // leaving a difference of 0x02.
    EXPECT_EQ((a ^ b) & 0x0E, 0x02) << "irq " << c.irq;
    EXPECT_EQ((a >> 2) & 3, c.jumper) << "irq " << c.irq;
    EXPECT_EQ(In(board, base + 3) & 7, 5);
    base += 0x10;
  }
}

TEST_F(IndexPortBoardTest, ResetLineHoldsTheChipsAtTheirResetValues) {
  // The hold value has opposite polarity on the two kinds: 1 holds IndexPort, 0x00 holds
  // IndexPortBase3. The ISAC data port doubles as the base address.
  const struct {
    HardwareKind kind;
    USHORT control, address, isacData;
    UCHAR hold, release;
  } cases[] = {{HardwareKind::IndexPort, 0x3A3, 0x3A2, 0x3A0, 1, 0},
               {HardwareKind::IndexPortBase3, 0x264, 0x263, 0x260, 0x00, 0x23}};
  for (const auto& c : cases) {
    Board& board = Add(c.kind, static_cast<USHORT>(c.isacData), c.kind == HardwareKind::IndexPort ? 9 : 7);
    Out(board, c.address, 0x22);
    Out(board, c.isacData, 0xC9);
    Out(board, c.control, c.hold);
    EXPECT_EQ(In(board, c.isacData), 0x00) << "MODE survived the reset";
    // A chip that was cleared once but not held would pass the read above and fail here.
    Out(board, c.isacData, 0xC9);
    EXPECT_EQ(In(board, c.isacData), 0x00) << "a held chip took a write";
    Out(board, c.control, c.release);
    Out(board, c.isacData, 0xC9);
    EXPECT_EQ(In(board, c.isacData), 0xC9) << "released chip does not take writes";
  }
}

}  // namespace
}  // namespace sim::testing
