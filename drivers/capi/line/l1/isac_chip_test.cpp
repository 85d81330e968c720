// The ISAC-S chip operations against golden port traces of each board
// wiring, and the PCI board's set-up as local-bus cycles behind its bridge.
#include "isac_chip.h"

#include <gtest/gtest.h>

#include "bind_hardware_access.h"
#include "driver_line_settings.h"
#include "l1_test_support.h"
#include "nt/hal.h"
#include "pci_bridge.h"
#include "stack_ring.h"

namespace l1test {
namespace {

using hwtest::RecordingDevice;
using hwtest::Text;

// Every read of the wiring's data port answers this; CIR0's indication bits
// in it are 0x1C.
constexpr UCHAR ANSWER = 0x5C;

// The tests run chip operations on a recording port device and compare whole access traces, so an
// extra, missing or misplaced access fails them.
class IsacChipTest : public hwtest::HwFixture {
 protected:
  void SetUp() override {
    HwFixture::SetUp();
    // Both are process-wide; without the clearing, a channel connect switched on by one test would
    // add SPCR accesses to the next.
    driverLineSettings = {};
    lineEventSeams = {};
  }

  // The recorder on the wiring's ports, a bound record with its chips
  // active, and an activated layer 1 on it.
  AdapterRecord& Plug(const Wiring& wiring) {
    ntctl::Bus::Machine().ClaimPorts(device, {static_cast<USHORT>(wiring.isacPort & 0x7FFF), 8});
    device.portValues[wiring.isacData] = ANSWER;
    record = hwtest::RecordFor(wiring.kind, wiring.isacPort, wiring.hscxPort);
    // A PC Card with this at 0 would take the short path of L1ChipSetup and get no programming.
    record.ChipsActive = 1;
    EXPECT_EQ(BindHardwareAccess(&record), 1u);
    layer1.instanceId = LAYER1_ID;
    layer1.adapter = &record;
    // Starting from activated shows whether an operation clears the state or leaves it.
    layer1.state = L1_STATE_ACTIVATED;
    record.Layer1 = &layer1;
    return record;
  }

  // The chip event posted by the C/I read, if any.
  void ExpectCIEvent(bool posted, USHORT event) {
    const StackMessage* message = StackRingHead();
    if (!posted) {
      EXPECT_EQ(message, nullptr) << "a chip event was posted";
      return;
    }
    ASSERT_NE(message, nullptr) << "no chip event posted";
    EXPECT_EQ(message->instanceId, LAYER1_ID);
    EXPECT_EQ(message->primitive, L1_CHIP_EVENT);
    EXPECT_EQ(message->parameter, event);
    // The head is consumed before the pending check, which then sees only a second message.
    StackRingAdvance();
    EXPECT_FALSE(StackPending()) << "more than one chip event";
  }

  RecordingDevice device;
  AdapterRecord record{};
  L1Instance layer1{};
};

// Which optional steps a board adds to the common setup: the reset ahead of it, settle reads after
// mask and command writes, and the C/I read at its end.
struct SetupCase {
  const Wiring* wiring;
  bool resets;
  bool settles;
  bool readsCI;
};
void PrintTo(const SetupCase& row, std::ostream* out) { *out << row.wiring->name; }

// Builds the expected trace from literal register numbers, so a changed constant in the driver
// shows up as a difference. One number can mean two registers: 0x20 is the mask when written and
// ISTA when read, 0x31 is CIX0 when written and CIR0 when read.
ExpectedTrace WorkingSetup(const SetupCase& c) {
  ExpectedTrace t(*c.wiring, ANSWER);
  if (c.resets) t.Reset();
  t.IsacWrite(0x20, 0xFF);
  if (c.settles) t.Settle();
  t.IsacWrite(0x39, 0x80).IsacWrite(0x30, 0x00).IsacWrite(0x3B, 0x0F).IsacWrite(0x38, 0x00);
  t.IsacWrite(0x37, 0x70).IsacWrite(0x22, 0xC9).IsacWrite(0x28, 0xFF).IsacWrite(0x29, 0xFF);
  t.IsacWrite(0x21, 0xC1);
  if (c.settles) t.Settle();
  t.IsacRead(0x20).IsacRead(0x31).IsacRead(0x24);
  t.IsacWrite(0x31, 0x03).IsacWrite(0x20, 0x00);
  if (c.settles) t.Settle();
  if (c.readsCI) t.IsacRead(0x31);
  return t;
}

// The PCI bridge has no row, because its accesses appear as bridge cycles rather than port
// accesses; its setup has a test of its own below.
const SetupCase kSetupCases[] = {
    {&kIndexPortBase3, true, false, false}, {&kIndexPort, true, false, false}, {&kPnpIsa, true, false, false},
    {&kOffsetPorts, false, false, true},    {&kPairPorts, false, true, true},  {&kPcCard, false, false, true},
};

class ChipSetupTest : public IsacChipTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(ChipSetupTest, ProgramsTheChipInOrderAndReportsTheLineWhereTheBoardNeedsIt) {
  const SetupCase& c = GetParam();
  Plug(*c.wiring);
  EXPECT_EQ(L1ChipSetup(&layer1, 0), 1);
  EXPECT_EQ(Text(device.trace), Text(WorkingSetup(c).accesses));
  EXPECT_EQ(layer1.state, 0);
  // 0x5C masked with 0x3C leaves 0x1C, and the C/I event bit 0x100 makes it 0x11C.
  ExpectCIEvent(c.readsCI, 0x11C);
}

INSTANTIATE_TEST_SUITE_P(Wirings, ChipSetupTest, ::testing::ValuesIn(kSetupCases),
                         [](const auto& info) { return std::string(info.param.wiring->name); });

TEST_F(IsacChipTest, SetupOfAPcCardThatIsNotReadyOnlyMasksTheChip) {
  Plug(kPcCard);
  record.ChipsActive = 0;
  EXPECT_EQ(L1ChipSetup(&layer1, 0), 1);
  EXPECT_EQ(Text(device.trace), Text(ExpectedTrace(kPcCard).IsacWrite(0x20, 0xFF).IsacWrite(0x38, 0x28).accesses));
  // The early return comes before the state is cleared, so the activated state has to survive.
  EXPECT_EQ(layer1.state, L1_STATE_ACTIVATED) << "the state changed";
  ExpectCIEvent(false, 0);
}

TEST_F(IsacChipTest, SetupWithChannelConnectSetsSpcrsLowBitsLast) {
  Plug(kOffsetPorts);
  driverLineSettings.IsacChannelConnect = 1;
  EXPECT_EQ(L1ChipSetup(&layer1, 0), 1);
  ExpectedTrace expected = WorkingSetup({&kOffsetPorts, false, false, true});
  // SPCR is read back as 0x5C, so the write is 0x5F: the low four bits are set and the others
  // kept.
  expected.IsacRead(0x30).IsacWrite(0x30, ANSWER | 0x0F);
  EXPECT_EQ(Text(device.trace), Text(expected.accesses));
}

TEST_F(IsacChipTest, ReadCIPostsOnlyTheIndicationBits) {
  Plug(kIndexPort);
  // With every bit set, only 0x3C may pass, giving 0x13C; bits 7, 6, 1 and 0 must be lost.
  device.portValues[kIndexPort.isacData] = 0xFF;
  L1ReadCI(&layer1);
  EXPECT_EQ(Text(device.trace), Text(ExpectedTrace(kIndexPort, 0xFF).IsacRead(0x31).accesses));
  ExpectCIEvent(true, 0x13C);
}

TEST_F(IsacChipTest, QuietMasksTheChipAndReturnsIsta) {
  // The rows cover a board without extra steps, one with settle reads between the mask write and
  // the ISTA read, and the PC Card with its additional ADF1 write.
  const struct {
    const Wiring* wiring;
    std::vector<Access> expected;
  } rows[] = {
      {&kIndexPort, ExpectedTrace(kIndexPort, ANSWER).IsacWrite(0x20, 0xFF).IsacRead(0x20).accesses},
      {&kPairPorts, ExpectedTrace(kPairPorts, ANSWER).IsacWrite(0x20, 0xFF).Settle().IsacRead(0x20).accesses},
      {&kPcCard, ExpectedTrace(kPcCard, ANSWER).IsacWrite(0x20, 0xFF).IsacWrite(0x38, 0x28).IsacRead(0x20).accesses},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.wiring->name);
    device.Clear();
    Plug(*row.wiring);
    EXPECT_EQ(L1ChipQuiet(&record), ANSWER);
    EXPECT_EQ(Text(device.trace), Text(row.expected));
    // Gives the next row a bus without this row's claimed ports.
    ntctl::Bus::Machine().Reset();
  }
}

TEST_F(IsacChipTest, DeactivateMasksTheChipAndSwitchesTheBoardsChipSideOff) {
  // The mask write opens each row; what follows depends on the board. The offset-port board and
  // the PC Card get nothing more, and the PC Card's ADF1 stays untouched here, unlike in
  // L1ChipQuiet.
  const struct {
    const Wiring* wiring;
    std::vector<Access> expected;
  } rows[] = {
      {&kIndexPortBase3, ExpectedTrace(kIndexPortBase3).IsacWrite(0x20, 0xFF).Out(0x164, 0).accesses},
      {&kIndexPort, ExpectedTrace(kIndexPort).IsacWrite(0x20, 0xFF).Out(0x393, 1).accesses},
      {&kPnpIsa, ExpectedTrace(kPnpIsa).IsacWrite(0x20, 0xFF).Out(0x283, 1).accesses},
      {&kOffsetPorts, ExpectedTrace(kOffsetPorts).IsacWrite(0x20, 0xFF).accesses},
      {&kPairPorts, ExpectedTrace(kPairPorts, ANSWER)
                        .IsacWrite(0x20, 0xFF)
                        .Settle()
                        .BoardWrite(0xC1, 0xFF)
                        .Settle()
                        .BoardRead(0xC1)
                        .BoardWrite(0xC9, 0x20)
                        .accesses},
      {&kPcCard, ExpectedTrace(kPcCard).IsacWrite(0x20, 0xFF).accesses},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.wiring->name);
    device.Clear();
    Plug(*row.wiring);
    // Any nonzero value would do: deactivation may not touch the timers, so it has to come back
    // the same.
    layer1.timer1 = 0x0301;
    EXPECT_EQ(L1ChipDeactivate(&layer1), 1);
    EXPECT_EQ(Text(device.trace), Text(row.expected));
    EXPECT_EQ(layer1.state, L1_STATE_ACTIVATED);
    EXPECT_EQ(layer1.timer1, 0x0301);
    ntctl::Bus::Machine().Reset();
  }
}

TEST_F(IsacChipTest, CommandIsFollowedBySettleReadsOnlyOnBoardsWithControlRegisters) {
  Plug(kOffsetPorts);
  IsacCommand(&layer1, 0x80);
  EXPECT_EQ(Text(device.trace), Text(ExpectedTrace(kOffsetPorts).IsacWrite(0x21, 0x80).accesses));
  ntctl::Bus::Machine().Reset();
  device.Clear();
  Plug(kPairPorts);
  IsacCommand(&layer1, 0x01);
  EXPECT_EQ(Text(device.trace), Text(ExpectedTrace(kPairPorts, ANSWER).IsacWrite(0x21, 0x01).Settle().accesses));
}

// No settle column is needed, since the two kinds that settle are refused by L1InterruptTest.
struct InterruptTestCase {
  const Wiring* wiring;
  bool resets;
};
void PrintTo(const InterruptTestCase& row, std::ostream* out) { *out << row.wiring->name; }

const InterruptTestCase kInterruptTestCases[] = {
    {&kIndexPortBase3, true}, {&kIndexPort, true}, {&kPnpIsa, true}, {&kOffsetPorts, false}, {&kPcCard, false}};

class InterruptTestTest : public IsacChipTest, public ::testing::WithParamInterface<InterruptTestCase> {};

// As the set-up but for ADF1 0x10 and CMDR written directly, through the
// synchronised slots.
TEST_P(InterruptTestTest, SetsTheChipUpWithAllInterruptsOpen) {
  const InterruptTestCase& c = GetParam();
  Plug(*c.wiring);
  EXPECT_EQ(L1InterruptTest(&record), 1);
  ExpectedTrace t(*c.wiring, ANSWER);
  if (c.resets) t.Reset();
  t.IsacWrite(0x20, 0xFF).IsacWrite(0x39, 0x80).IsacWrite(0x30, 0x00).IsacWrite(0x3B, 0x0F);
  t.IsacWrite(0x38, 0x10).IsacWrite(0x37, 0x70).IsacWrite(0x22, 0xC9).IsacWrite(0x28, 0xFF);
  t.IsacWrite(0x29, 0xFF).IsacWrite(0x21, 0xC1);
  t.IsacRead(0x20).IsacRead(0x31).IsacRead(0x24);
  t.IsacWrite(0x31, 0x03).IsacWrite(0x20, 0x00);
  EXPECT_EQ(Text(device.trace), Text(t.accesses));
  // The C/I change is left to the interrupt, so the call itself may put nothing in the stack ring.
  ExpectCIEvent(false, 0);
}

INSTANTIATE_TEST_SUITE_P(Wirings, InterruptTestTest, ::testing::ValuesIn(kInterruptTestCases),
                         [](const auto& info) { return std::string(info.param.wiring->name); });

// Kind 11 has no bridge window stored here: any access would stop the test.
TEST_F(IsacChipTest, InterruptTestIsNotMadeOnBoardsWithControlRegisters) {
  Plug(kPairPorts);
  EXPECT_EQ(L1InterruptTest(&record), 0);
  EXPECT_TRUE(device.trace.empty()) << Text(device.trace);
  AdapterRecord pci = hwtest::RecordFor(HW_KIND_PCI_BRIDGE, 0x80, 0);
  ASSERT_EQ(BindHardwareAccess(&pci), 1u);
  EXPECT_EQ(L1InterruptTest(&pci), 0);
}

// The PCI board: the bridge window's trace read back as local-bus cycles.
// The ISAC sits at 0x80 up, the board registers at their own addresses.
constexpr ULONGLONG WINDOW = 0xE0001000;

// Turns GPIO data writes back into bus cycles. Bits 16-18 tell the kind of cycle, bits 19-23 carry
// the low five address bits, bits 0-2 the upper three and bits 8-15 the data. Register 0x39 of the
// ISAC at 0x80 is address 0xB9, which travels as 0x19 in the first address field and 5 in the
// second.
std::vector<Access> LocalBusCycles(const std::vector<Access>& bridgeTrace) {
  std::vector<Access> cycles;
  for (const Access& a : bridgeTrace) {
    if (a.op != 'W' || a.address != BRIDGE_GPIO_DATA || a.value == 0xFFFFFFFF) continue;
    const ULONG strobes = a.value & 0x00070000;
    const ULONG local = ((a.value >> 19) & 0x1F) | ((a.value & 0x07) << 5);
    if (strobes == (GPIO_IDLE & ~GPIO_WRITE_STROBES & 0x00070000)) {
      cycles.push_back({'O', local, (a.value >> 8) & 0xFF});
    } else if (strobes == (GPIO_IDLE & ~GPIO_READ_STROBES & 0x00070000)) {
      // The data of a read comes back from the bridge and is not in the written word, so 0 stands
      // in its place.
      cycles.push_back({'I', local, 0});
    } else if (strobes == 0) {
      cycles.push_back({'X', 0, (a.value & GPIO_BOARD_RESET) != 0 ? 1u : 0u});  // the reset line
    }
  }
  return cycles;
}

TEST_F(IsacChipTest, PciBoardSetupResetsTheBoardAndSettlesAfterMasksAndCommands) {
  RecordingDevice bridge{WINDOW};
  ntctl::Bus::Machine().ClaimMemory(bridge, WINDOW, 0x1000);
  PHYSICAL_ADDRESS physical{};
  physical.QuadPart = WINDOW;
  PVOID window = MmMapIoSpace(physical, 0x1000, MmNonCached);
  ASSERT_NE(window, nullptr);
  PciBridgeSetBase(window);
  record = hwtest::RecordFor(HW_KIND_PCI_BRIDGE, 0x80, 0);
  record.ChipsActive = 1;
  ASSERT_EQ(BindHardwareAccess(&record), 1u);
  layer1.instanceId = LAYER1_ID;
  layer1.adapter = &record;

  EXPECT_EQ(L1ChipSetup(&layer1, 0), 1);

  // Its last field is the expected reset: the line at 0, then at 1.
  const Wiring local{"PciBridge", HW_KIND_PCI_BRIDGE, 0x80, 0, 0, 0, 0x80, 0, 0, {{'X', 0, 0}, {'X', 0, 1}}};
  // On the local bus the latch and data are one cycle: fold the expected
  // latch-then-data pairs into single cycles.
  std::vector<Access> pairs = WorkingSetup({&local, true, true, false}).accesses;
  std::vector<Access> expected;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].op == 'X') {
      expected.push_back(pairs[i]);
    } else {
      // A latch of 0xA0 followed by a write of 0xFF becomes one write cycle at 0xA0 with data
      // 0xFF. Reads get data 0, to match what LocalBusCycles gives them.
      expected.push_back({pairs[i + 1].op, pairs[i].value, pairs[i + 1].op == 'O' ? pairs[i + 1].value : 0});
      ++i;
    }
  }
  EXPECT_EQ(Text(LocalBusCycles(bridge.trace)), Text(expected));
  ExpectCIEvent(false, 0);
  // The base is withdrawn before the unmapping, so that no pointer to the lost window stays
  // behind.
  PciBridgeSetBase(nullptr);
  MmUnmapIoSpace(window, 0x1000);
}

}  // namespace
}  // namespace l1test
