// One simulated board of each wiring on the machine's bus, with a record
// bound to it as the start-up leaves them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "bind_hardware_access.h"
#include "boards/board_set.h"
#include "hw_test_support.h"
#include "nt/hal.h"
#include "pci_bridge.h"

namespace hwtest {

inline constexpr ULONG PCI_WINDOW = 0xE0001000;
inline constexpr ULONG PCI_WINDOW_BYTES = 0x1000;
inline constexpr ULONG ATTRIBUTE_MEMORY = 0xD0000;

struct BoardCase {
  const char* name;
  sim::HardwareKind simKind;
  USHORT base;
  ULONG irq;
  USHORT kind;
  USHORT isacPort;
  USHORT hscxPort;
};
inline void PrintTo(const BoardCase& row, std::ostream* out) { *out << row.name; }

inline const BoardCase kBoards[] = {
    {"IndexPortBase3", sim::HardwareKind::IndexPortBase3, 0x160, 5, HW_KIND_INDEX_PORT_BASE3, 0x160, 0x163},
    {"IndexPort", sim::HardwareKind::IndexPort, 0x390, 10, HW_KIND_INDEX_PORT, 0x8390, 0x392},
    {"OffsetPorts", sim::HardwareKind::OffsetPorts, 0x300, 11, HW_KIND_OFFSET_PORTS, 0x300, 0x300},
    {"PairPorts", sim::HardwareKind::AddressDataPair, 0x320, 9, HW_KIND_PAIR_PORTS, 0x320, 0x320},
    {"PciBridge", sim::HardwareKind::PciBridge, 0, 11, HW_KIND_PCI_BRIDGE, 0x80, 0},
    {"PcCard", sim::HardwareKind::PcCardAttribute, 0x340, 3, HW_KIND_PC_CARD, 0x340, 0x340},
};

inline std::string BoardName(const ::testing::TestParamInfo<BoardCase>& info) { return info.param.name; }

// Place() after the bus was reset, Remove() before it is reset again.
class SimulatedBoard {
 public:
  SimulatedBoard() = default;
  // The boards' events on `scheduler` (the platform's clock) instead of the
  // manual clock.
  explicit SimulatedBoard(sim::Scheduler& scheduler) : boards(std::make_unique<sim::BoardSet>(scheduler, host)) {}
  ~SimulatedBoard() { Remove(); }

  // `config` brings what the test wants of the chips; the placement is the
  // case's. The PCI board's window is mapped and handed to the bridge
  // routines, the attribute-memory card switched on.
  void Place(const BoardCase& c, sim::BoardConfig config = {}) {
    config.kind = c.simKind;
    config.ioBase = c.base;
    config.irq = c.irq;
    config.pciWindow = PCI_WINDOW;
    config.pciSlot = 4;
    config.attributeMemory = ATTRIBUTE_MEMORY;
    board = &boards->Add(config);
    if (c.kind == HW_KIND_PCI_BRIDGE) {
      PHYSICAL_ADDRESS physical{};
      physical.QuadPart = PCI_WINDOW;
      window = MmMapIoSpace(physical, PCI_WINDOW_BYTES, MmNonCached);
      ASSERT_NE(window, nullptr);
      PciBridgeSetBase(window);
    }
    if (c.kind == HW_KIND_PC_CARD) SwitchCardOn(c.base);
    record = RecordFor(c.kind, c.isacPort, c.hscxPort);
    ASSERT_EQ(BindHardwareAccess(&record), 1u);
  }

  void Remove() {
    if (window != nullptr) {
      PciBridgeSetBase(nullptr);
      MmUnmapIoSpace(window, PCI_WINDOW_BYTES);
      window = nullptr;
    }
    boards.reset();
    board = nullptr;
  }

  sim::ManualScheduler clock;
  sim::MachineBoardHost host;
  std::unique_ptr<sim::BoardSet> boards = std::make_unique<sim::BoardSet>(clock, host);
  sim::Board* board = nullptr;
  PVOID window = nullptr;
  AdapterRecord record{};

 private:
  // The card's configuration through attribute memory belongs to the card's
  // start-up: here it is done by hand so that the chips answer.
  void SwitchCardOn(USHORT base) {
    const std::pair<ULONG, UCHAR> writes[] = {{0x400, 0x80},
                                              {0x400, 0x1B},
                                              {0x402, 0x00},
                                              {0x40A, static_cast<UCHAR>(base)},
                                              {0x40C, static_cast<UCHAR>(base >> 8)},
                                              {0x400, 0x5F},
                                              {0x402, 0x43}};
    for (auto [offset, value] : writes) board->WriteMemory(ATTRIBUTE_MEMORY + offset, 1, value);
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(base + 1)), 1);
  }
};

}  // namespace hwtest
