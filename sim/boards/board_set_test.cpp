// Building boards from their configuration: what each kind claims on the
// buses, and the configurations no board can have.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "board_set.h"
#include "board_test_support.h"

namespace sim::testing {
namespace {

// Fills the PCI window and the attribute memory address for every kind, so one helper serves all
// the cases; a test overrides just the field it is about. Fields not set here keep their
// BoardConfig defaults.
BoardConfig BoardSetConfig(HardwareKind kind, USHORT base, ULONG irq) {
  BoardConfig config;
  config.kind = kind;
  config.ioBase = base;
  config.irq = irq;
  config.pciWindow = 0xE0000000;
  config.attributeMemory = 0xD0000;
  return config;
}

TEST(BoardSetTest, EachKindClaimsItsPortsAndWindows) {
  const struct {
    BoardConfig config;
    std::size_t portClaims;
    // With mask 0x3FF the port matches on ten address bits, so a board at 0x160 also answers at
    // 0x560. Mask 0xFFFF compares the whole address and leaves no such alias.
    USHORT decodeMask;
    bool memory;
    bool pci;
  } cases[] = {
      {BoardSetConfig(HardwareKind::IndexPortBase3, 0x160, 7), 1, 0x3FF, false, false},
      {BoardSetConfig(HardwareKind::IndexPort, 0x390, 9), 1, 0x3FF, false, false},
      {BoardSetConfig(HardwareKind::OffsetPorts, 0x300, 5), 1, 0xFFFF, false, false},
      {BoardSetConfig(HardwareKind::AddressDataPair, 0x300, 5), 1, 0xFFFF, false, false},
      {BoardSetConfig(HardwareKind::PcCardAttribute, 0x300, 5), 1, 0xFFFF, true, false},
      {BoardSetConfig(HardwareKind::PciBridge, 0, 11), 0, 0, true, true},
  };
  for (const auto& c : cases) {
    // Each case gets its own clock, host and set, so claims are counted from zero.
    ManualScheduler clock;
    RecordingHost host;
    BoardSet boards(clock, host);
    Board& board = boards.Add(c.config);
    int kind = static_cast<int>(c.config.kind);
    // Must stop the test on a mismatch, because the checks below index ports[0]. The PCI bridge
    // claims no ports and skips them.
    ASSERT_EQ(host.ports.size(), c.portClaims) << "kind " << kind;
    if (c.portClaims) {
      EXPECT_EQ(host.ports[0].range.base, c.config.ioBase) << "kind " << kind;
      EXPECT_EQ(host.ports[0].range.length, 8) << "kind " << kind;
      EXPECT_EQ(host.ports[0].range.decodeMask, c.decodeMask) << "kind " << kind;
    }
    EXPECT_EQ(host.memory.count(&board) == 1, c.memory) << "kind " << kind;
    EXPECT_EQ(host.pci.count(&board) == 1, c.pci) << "kind " << kind;
  }
}

TEST(BoardSetTest, PlugAndPlayCardsShareOnePortDevice) {
  ManualScheduler clock;
  RecordingHost host;
  BoardSet boards(clock, host);
  BoardConfig config = BoardSetConfig(HardwareKind::PnpIsa, 0x300, 5);
  boards.Add(config);
  // One differing byte keeps the two cards' identifiers from being equal.
  config.pnpIdentifier[7] = 9;
  boards.Add(config);
  // Both cards are configured for 0x300, yet two claims in total are expected, so adding a card
  // must not claim its own base.
  ASSERT_EQ(host.ports.size(), 2u) << "address and write-data ports, claimed once";
  EXPECT_EQ(host.ports[0].range.base, 0x279);
  EXPECT_EQ(host.ports[1].range.base, 0xA79);
}

// Each entry breaks one rule. Kind 1 has jumpers for 9, 5, 10 and 11, so 7 is refused; kind 0 has
// 7, 3, 5 and 9, so 10 is refused.
TEST(BoardSetTest, RefusesConfigurationsNoBoardCanHave) {
  const struct {
    const char* why;
    BoardConfig config;
  } cases[] = {
      {"interrupt without a jumper (kind 1)", BoardSetConfig(HardwareKind::IndexPort, 0x390, 7)},
      {"interrupt without a jumper (kind 0)", BoardSetConfig(HardwareKind::IndexPortBase3, 0x160, 10)},
      {"ISA base beyond ten address bits", BoardSetConfig(HardwareKind::IndexPort, 0x590, 9)},
      {"PC Card without a base", BoardSetConfig(HardwareKind::OffsetPorts, 0, 5)},
      {"PCI window off a 4 KiB boundary",
       [] {
         BoardConfig c = BoardSetConfig(HardwareKind::PciBridge, 0, 11);
         c.pciWindow = 0xE0000800;
         return c;
       }()},
      {"unknown kind", BoardSetConfig(static_cast<HardwareKind>(3), 0x300, 5)},
      {"PC Card socket beyond four controllers",
       [] {
         BoardConfig c = BoardSetConfig(HardwareKind::OffsetPorts, 0x300, 5);
         // Sockets run from 0 to 31, so 32 is the first one out of range.
         c.pcCardSocket = 32;
         return c;
       }()},
      {"PC Card product with a NUL",
       [] {
         BoardConfig c = BoardSetConfig(HardwareKind::AddressDataPair, 0x300, 5);
         // The explicit length 17 (9 + 1 + 7) carries the NUL into the string. Without it the
         // constructor would stop at the NUL and give a valid product name.
         c.cardProduct = std::string("Quillmark\0Sorvant", 17);
         return c;
       }()},
      {"PC Card identity longer than a tuple",
       [] {
         BoardConfig c = BoardSetConfig(HardwareKind::PcCardAttribute, 0x300, 5);
         // 250 characters overflow the tuple even when the other strings are empty: 2 version
         // bytes, 1 + 1 + 251 for the terminated strings and 1 end byte make 256, above the limit
         // of 254.
         c.cardInformation = std::string(250, 'x');
         return c;
       }()},
  };
  for (const auto& c : cases) {
    ManualScheduler clock;
    RecordingHost host;
    BoardSet boards(clock, host);
    EXPECT_THROW(boards.Add(c.config), std::invalid_argument) << c.why;
    // A refused board must leave no port claim behind.
    EXPECT_TRUE(host.ports.empty()) << c.why;
  }
}

TEST(BoardSetTest, RefusesASecondCardInOneSocket) {
  ManualScheduler clock;
  RecordingHost host;
  BoardSet boards(clock, host);
  BoardConfig first = BoardSetConfig(HardwareKind::OffsetPorts, 0x300, 5);
  first.pcCardSocket = 9;
  boards.Add(first);
  // Base and interrupt differ from the first card's, which leaves the socket as the sole conflict.
  BoardConfig second = BoardSetConfig(HardwareKind::AddressDataPair, 0x320, 7);
  second.pcCardSocket = 9;
  EXPECT_THROW(boards.Add(second), std::invalid_argument);
  second.pcCardSocket = 10;
  boards.Add(second);
  // The refused attempt must not count: the first card and the one moved to socket 10 make two.
  EXPECT_EQ(boards.Size(), 2u);
}

}  // namespace
}  // namespace sim::testing
