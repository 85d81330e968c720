// The interrupt test on simulated boards: the ISAC's C/I change raises the
// board's interrupt on the machine's line, the board's service behind slot
// 17 claims it, and layer 1 is handed the new C/I state.
#include <gtest/gtest.h>

#include "bind_hardware_access.h"
#include "boards/board_set.h"
#include "hw_test_support.h"
#include "isac_chip.h"
#include "l1_test_support.h"
#include "layer1_seams.h"
#include "nt/hal.h"
#include "nt/interrupt.h"
#include "simulated_board_support.h"
#include "stack_ring.h"
#include "testsupport/row_name.h"

namespace l1test {
namespace {

// CIR0 after TIM on a line that is not active: the chip reports PU (7).
constexpr USHORT CI_EVENT_POWER_UP = L1_EVENT_CI | (7 << 2);

using hwtest::ATTRIBUTE_MEMORY;
using hwtest::BoardCase;

// The boards whose interrupt test layer 1 makes: families B and the PC Card.
std::vector<BoardCase> TestedBoards() {
  std::vector<BoardCase> boards;
  for (const BoardCase& c : hwtest::kBoards) {
    if (c.kind != HW_KIND_PCI_BRIDGE && c.kind != HW_KIND_PAIR_PORTS) boards.push_back(c);
  }
  return boards;
}

class SimulatedBoardInterruptTest : public hwtest::HwFixture, public ::testing::WithParamInterface<BoardCase> {
 protected:
  void SetUp() override {
    HwFixture::SetUp();
    lineEventSeams = {};
    const BoardCase& c = GetParam();
    sim::BoardConfig config;
    config.kind = c.simKind;
    config.ioBase = c.base;
    config.irq = c.irq;
    config.attributeMemory = ATTRIBUTE_MEMORY;
    board = &boards_->Add(config);
    record = hwtest::RecordFor(c.kind, c.isacPort, c.hscxPort);
    record.ChipsActive = 1;
    if (c.kind == HW_KIND_PC_CARD) ConfigureCard(c.base);
    ASSERT_EQ(BindHardwareAccess(&record), 1u);
    layer1.instanceId = LAYER1_ID;
    layer1.adapter = &record;
    record.Layer1 = &layer1;
    InstallLayer1();
  }
  void TearDown() override {
    if (interrupt != nullptr) IoDisconnectInterrupt(interrupt);
    if (attribute != nullptr) MmUnmapIoSpace(attribute, 0x1000);
    boards_.reset();
    lineEventSeams = {};
    HwFixture::TearDown();
  }

  // What the card's start-up does: the function enabled at the base through
  // attribute memory, and the chips switched on.
  void ConfigureCard(USHORT base) {
    PHYSICAL_ADDRESS physical{};
    physical.QuadPart = ATTRIBUTE_MEMORY;
    attribute = static_cast<PUCHAR>(MmMapIoSpace(physical, 0x1000, MmNonCached));
    ASSERT_NE(attribute, nullptr);
    const std::pair<ULONG, UCHAR> writes[] = {{0x400, 0x80}, {0x400, 0x1B},
                                              {0x402, 0x00}, {0x40A, static_cast<UCHAR>(base)},
                                              {0x40C, static_cast<UCHAR>(base >> 8)}, {0x400, 0x5F}};
    for (auto [offset, value] : writes) WRITE_REGISTER_UCHAR(attribute + offset, value);
    record.CardConfigRegisters = attribute + 0x400;
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(base + 1)), 1);
  }

  // The controller's interrupt as the driver connects it: slot 17 is its
  // service.
  void ConnectBoardService(ULONG irq) {
    KIRQL irql = 0;
    KAFFINITY affinity = 0;
    const ULONG vector = HalGetInterruptVector(Isa, 0, irq, irq, &irql, &affinity);
    ASSERT_EQ(IoConnectInterrupt(
                  &interrupt,
                  [](PKINTERRUPT, PVOID context) -> BOOLEAN {
                    auto* controller = static_cast<AdapterRecord*>(context);
                    return controller->HwAccess.BoardIsr(controller) != 0;
                  },
                  &record, nullptr, vector, irql, irql, Latched, FALSE, affinity, FALSE),
              STATUS_SUCCESS);
  }

  sim::ManualScheduler clock;
  sim::MachineBoardHost host;
  std::unique_ptr<sim::BoardSet> boards_ = std::make_unique<sim::BoardSet>(clock, host);
  sim::Board* board = nullptr;
  PUCHAR attribute = nullptr;
  PKINTERRUPT interrupt = nullptr;
  AdapterRecord record{};
  L1Instance layer1{};
};

TEST_P(SimulatedBoardInterruptTest, CIChangeAfterTheTestRaisesTheBoardsInterrupt) {
  const BoardCase& c = GetParam();
  ntctl::InterruptLine& line = ntctl::Bus::Machine().IrqLine(c.irq);
  ASSERT_FALSE(line.IsAsserted()) << "the line was raised before the test";
  EXPECT_EQ(L1InterruptTest(&record), 1);
  EXPECT_TRUE(board->LineAsserted()) << "the board raised nothing";
  EXPECT_TRUE(line.IsAsserted()) << "the machine's line " << c.irq << " is not raised";
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedPortAccesses(), 0u);
}

TEST_P(SimulatedBoardInterruptTest, BoardServiceClaimsTheTestInterruptAndHandsTheCIStateToLayer1) {
  const BoardCase& c = GetParam();
  ntctl::InterruptLine& line = ntctl::Bus::Machine().IrqLine(c.irq);
  // The line's counts live as long as the machine, over the tests of a run.
  const std::uint64_t claimed = line.ClaimedDeliveries();
  const std::uint64_t unclaimed = line.UnclaimedDeliveries();
  ConnectBoardService(c.irq);
  EXPECT_EQ(L1InterruptTest(&record), 1);
  ntctl::RunUntilIdle();
  EXPECT_EQ(line.ClaimedDeliveries() - claimed, 1u);
  EXPECT_EQ(line.UnclaimedDeliveries() - unclaimed, 0u);
  EXPECT_FALSE(line.IsAsserted()) << "the service left the board interrupting";
  const StackMessage* message = StackRingHead();
  ASSERT_NE(message, nullptr) << "layer 1 was not told of the C/I change";
  EXPECT_EQ(message->instanceId, LAYER1_ID);
  EXPECT_EQ(message->primitive, L1_CHIP_EVENT);
  EXPECT_EQ(message->parameter, CI_EVENT_POWER_UP);
  StackRingAdvance();
  EXPECT_FALSE(StackPending());
}

INSTANTIATE_TEST_SUITE_P(Boards, SimulatedBoardInterruptTest, ::testing::ValuesIn(TestedBoards()),
                         testsupport::RowName());

}  // namespace
}  // namespace l1test
