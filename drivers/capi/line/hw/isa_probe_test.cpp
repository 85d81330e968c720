// The ISA probes against simulated boards on the machine's bus, and against
// a recorder where a board would have to misbehave: the probe list and its
// two methods, the alias pass, and the PC Card's two port wirings.
#include "isa_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "bind_hardware_access.h"
#include "boards/board_set.h"
#include "hw_test_support.h"
#include "testsupport/row_name.h"

namespace hwtest {
namespace {

// Checks the present flags alone. A refused board may still have left probe results in the record,
// since the chip-sum pass stores model, configuration and interrupt before it decides, and the
// card probes write kind and ports before they touch a chip.
void ExpectNotFound(const AdapterRecord& record) {
  EXPECT_EQ(record.ControllerPresent, 0);
  EXPECT_EQ(record.Endpoint[0].Active, 0);
  EXPECT_EQ(record.Endpoint[1].Active, 0);
}

class IsaProbeFixture : public HwFixture {
 protected:
  // Drops the simulated boards before the base fixture tears down, while the clock and host they
  // were built on still exist.
  void TearDown() override {
    boards_.reset();
    HwFixture::TearDown();
  }

  // For IndexPortBase3 boards `model` carries the board code, so the default of 1 would be refused
  // there (5 or 3 is needed); for IndexPort boards 1 is an accepted model and 2 is the refused
  // one.
  sim::Board& AddBoard(sim::HardwareKind kind, USHORT base, ULONG irq, UCHAR model = 1, UCHAR configuration = 0) {
    sim::BoardConfig config;
    config.kind = kind;
    config.ioBase = base;
    config.irq = irq;
    config.model = model;
    config.configuration = configuration;
    return boards_->Add(config);
  }

  // BoardPort is compared with hscxPort because every probe gives the two the same value. The
  // interrupt must reach InterruptLine and both copies.
  static void ExpectFoundAt(const AdapterRecord& record, USHORT kind, USHORT isacPort, USHORT hscxPort,
                            USHORT interrupt) {
    EXPECT_EQ(record.HardwareKind, kind);
    EXPECT_EQ(record.IsacPort, isacPort);
    EXPECT_EQ(record.HscxPort, hscxPort);
    EXPECT_EQ(record.BoardPort, hscxPort);
    EXPECT_EQ(record.InterruptLine, interrupt);
    EXPECT_EQ(record.InterruptLineCopies[0], interrupt);
    EXPECT_EQ(record.InterruptLineCopies[1], interrupt);
    EXPECT_EQ(record.ControllerNumber, 1);
    EXPECT_EQ(record.ControllerPresent, 1);
    EXPECT_EQ(record.Endpoint[0].Active, 1);
    EXPECT_EQ(record.Endpoint[1].Active, 1);
  }

  sim::ManualScheduler clock;
  sim::MachineBoardHost host;
  // Declared after clock and host because its initializer uses both; members are destroyed in
  // reverse order, so the set also goes first without TearDown.
  std::unique_ptr<sim::BoardSet> boards_ = std::make_unique<sim::BoardSet>(clock, host);
};

// A record as the detection of card kind 7 hands it to the probe: filled for
// the latch at base+2 and bound.
AdapterRecord DetectionRecordFor(USHORT base) {
  // The record is set up for the base+2 latch even when a base+3 board is probed, so the
  // StatusToggle rows pass only if the probe replaces kind and ports.
  AdapterRecord record = RecordFor(HW_KIND_INDEX_PORT, static_cast<USHORT>(base | ISAC_PORT_INDEX_AT_2),
                                   static_cast<USHORT>(base + 2));
  EXPECT_EQ(BindHardwareAccess(&record), 1u);
  return record;
}

struct ListCase {
  const char* name;
  sim::HardwareKind simKind;
  USHORT base;
  ULONG irq;
  UCHAR model;  // kind 0: the board code
  USHORT kind;
  USHORT isacPort;
  USHORT hscxPort;
};
// Found by the test library through argument-dependent lookup, so a failing row prints its name
// instead of its raw bytes.
void PrintTo(const ListCase& row, std::ostream* out) { *out << row.name; }

// Each method's four rows run through its four jumper codes: chip sum has 10, 9, 5, 11 for codes
// 2, 0, 1, 3, and status toggle has 3, 7, 5, 9 for codes 1, 0, 2, 3. Expected ports follow from
// the method: 0x390 gives ISAC 0x8390 (flag 0x8000 set) and HSCX 0x392, while 0x160 gives 0x160
// without the flag and 0x163.
const ListCase kListCases[] = {
    {"ChipSumAt390", sim::HardwareKind::IndexPort, 0x390, 10, 1, HW_KIND_INDEX_PORT, 0x8390, 0x392},
    {"ChipSumAt398", sim::HardwareKind::IndexPort, 0x398, 9, 0, HW_KIND_INDEX_PORT, 0x8398, 0x39A},
    {"ChipSumAt3A0", sim::HardwareKind::IndexPort, 0x3A0, 5, 3, HW_KIND_INDEX_PORT, 0x83A0, 0x3A2},
    {"ChipSumAt3A8", sim::HardwareKind::IndexPort, 0x3A8, 11, 1, HW_KIND_INDEX_PORT, 0x83A8, 0x3AA},
    {"StatusToggleAt160", sim::HardwareKind::IndexPortBase3, 0x160, 3, 5, HW_KIND_INDEX_PORT_BASE3, 0x160, 0x163},
    {"StatusToggleAt170", sim::HardwareKind::IndexPortBase3, 0x170, 7, 3, HW_KIND_INDEX_PORT_BASE3, 0x170, 0x173},
    {"StatusToggleAt260", sim::HardwareKind::IndexPortBase3, 0x260, 5, 5, HW_KIND_INDEX_PORT_BASE3, 0x260, 0x263},
    {"StatusToggleAt360", sim::HardwareKind::IndexPortBase3, 0x360, 9, 3, HW_KIND_INDEX_PORT_BASE3, 0x360, 0x363},
};

class IsaProbeListTest : public IsaProbeFixture, public ::testing::WithParamInterface<ListCase> {};

TEST_P(IsaProbeListTest, FindsTheBoardWithItsJumperedInterrupt) {
  const ListCase& c = GetParam();
  AddBoard(c.simKind, c.base, c.irq, c.model, 2);
  AdapterRecord record = DetectionRecordFor(c.base);
  ASSERT_EQ(IsaProbeBoard(&record, c.base), 1u);
  EXPECT_EQ(record.ProbeInterrupt, c.irq);
  ExpectFoundAt(record, c.kind, c.isacPort, c.hscxPort, static_cast<USHORT>(c.irq));
  // Only the chip-sum method reads a model and configuration back and rewrites ProbeBase. Its last
  // pass runs at base+0x400, yet ProbeBase must name the base itself: 0x790 & 0x3FF is 0x390, and
  // with the flag 0x8390.
  if (c.kind == HW_KIND_INDEX_PORT) {
    EXPECT_EQ(record.ProbeBase, c.isacPort);
    EXPECT_EQ(record.ProbeModel, c.model);
    EXPECT_EQ(record.ProbeConfig, 2);
  }
}

// The board is driven with the wiring it was found with: the chips answer
// through the record's ports.
TEST_P(IsaProbeListTest, ChipsAnswerThroughTheWiringFound) {
  const ListCase& c = GetParam();
  AddBoard(c.simKind, c.base, c.irq, c.model);
  AdapterRecord record = DetectionRecordFor(c.base);
  ASSERT_EQ(IsaProbeBoard(&record, c.base), 1u);
  // IsaProbeBoard changes the kind but does not bind again, so the access functions are still
  // those of the base+2 latch. Without this second bind a base+3 board would be driven through the
  // wrong latch.
  ASSERT_EQ(BindHardwareAccess(&record), 1u);
  record.HwAccess.IsacWrite(record.IsacPort, 0x22, 0x01);
  EXPECT_EQ(record.HwAccess.IsacRead(record.IsacPort, 0x22), 0x01) << "ISAC MODE";
  // 0x61 is STAR at 0x21 plus the 0x40 step to channel B; 0x48 is its value after reset, the HSCX
  // half of the probe's sum 0x7C + 0x48 = 0xC4.
  EXPECT_EQ(record.HwAccess.HscxRead(record.HscxPort, 0x61), 0x48) << "HSCX channel B STAR";
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedPortAccesses(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, IsaProbeListTest, ::testing::ValuesIn(kListCases),
                         testsupport::RowName());

struct RefusedCase {
  const char* name;
  sim::HardwareKind simKind;
  USHORT boardBase;
  ULONG irq;
  UCHAR model;
  ULONG probedBase;
};
void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

// The first two rows have a board at the probed base whose code is refused. The last two put a
// working board at another listed base, which shows that the probe tries the given base alone and
// does not search the list.
const RefusedCase kRefusedCases[] = {
    {"ChipSumModelCode2", sim::HardwareKind::IndexPort, 0x390, 10, 2, 0x390},
    {"StatusToggleBoardCodeNeither5Nor3", sim::HardwareKind::IndexPortBase3, 0x160, 3, 1, 0x160},
    {"ChipSumNothingAtBase", sim::HardwareKind::IndexPort, 0x3A0, 10, 1, 0x390},
    {"StatusToggleNothingAtBase", sim::HardwareKind::IndexPortBase3, 0x170, 3, 5, 0x160},
};

class IsaProbeRefusedTest : public IsaProbeFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(IsaProbeRefusedTest, BoardIsNotFound) {
  const RefusedCase& c = GetParam();
  AddBoard(c.simKind, c.boardBase, c.irq, c.model);
  AdapterRecord record = DetectionRecordFor(static_cast<USHORT>(c.probedBase));
  EXPECT_EQ(IsaProbeBoard(&record, c.probedBase), 0u);
  ExpectNotFound(record);
}

INSTANTIATE_TEST_SUITE_P(Boards, IsaProbeRefusedTest, ::testing::ValuesIn(kRefusedCases),
                         testsupport::RowName());

class IsaProbeRecorderTest : public HwFixture {
 protected:
  RecordingDevice device;
};

// 0x391 lies inside the port range of a board at 0x390, but the list is matched by exact base. The
// ports are claimed by the recorder, so a stray access at these bases would show in its trace; for
// base 0 nothing is claimed and the unclaimed counter would catch it.
TEST_F(IsaProbeRecorderTest, BaseZeroOrOutsideTheListIsNotProbed) {
  for (USHORT base : {USHORT{0x300}, USHORT{0x391}}) {
    ntctl::Bus::Machine().ClaimPorts(device, {base, 8});
    AdapterRecord record = DetectionRecordFor(base);
    EXPECT_EQ(IsaProbeBoard(&record, base), 0u) << std::hex << base;
    ExpectNotFound(record);
    ntctl::Bus::Machine().Remove(device);
  }
  AdapterRecord record = DetectionRecordFor(0x390);
  EXPECT_EQ(IsaProbeBoard(&record, 0), 0u);
  EXPECT_TRUE(device.trace.empty()) << Text(device.trace);
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedPortAccesses(), 0u);
}

// The later boards decode ten address bits; both passes must count, the
// second at base+0x400, and a model code of 2 in either refuses the board.
struct PassCase {
  const char* name;
  // With 0x3FF, port 0x790 reaches the device claimed at 0x390; with 0xFFFF it does not, so the
  // second pass finds no chips.
  USHORT decodeMask;
  // The recorder gives this one value for all three control selects, so 1 means model 1,
  // configuration 1 and interrupt code 1 at once.
  UCHAR baseControl;
  UCHAR aliasControl;
  ULONG found;
};
void PrintTo(const PassCase& row, std::ostream* out) { *out << row.name; }

const PassCase kPassCases[] = {
    {"BothPassesCount", 0x3FF, 1, 1, 1},
    {"NoAlias", 0xFFFF, 1, 1, 0},
    {"ModelCode2AtBase", 0x3FF, 2, 1, 0},
    {"ModelCode2AtAlias", 0x3FF, 1, 2, 0},
};

class ChipSumPassTest : public IsaProbeRecorderTest, public ::testing::WithParamInterface<PassCase> {};

// The accesses of one pass in order: 1 then 0 to the control port before the chips are read, CIR0
// and STAR through the latch, then model (3), configuration (2) and interrupt (0), each selected
// by a write and read back from the same port.
std::vector<Access> ChipSumPass(USHORT port, UCHAR control) {
  const auto at = [port](USHORT offset) { return static_cast<ULONG>(port + offset); };
  return {{'O', at(3), 1},    {'O', at(3), 0},       {'O', at(2), 0x31}, {'I', at(0), 0x7C},
          {'O', at(2), 0x21}, {'I', at(1), 0x48},    {'O', at(3), 3},    {'I', at(3), control},
          {'O', at(3), 2},    {'I', at(3), control}, {'O', at(3), 0},    {'I', at(3), control}};
}

TEST_P(ChipSumPassTest, BoardCountsOnlyWhenBothPassesCount) {
  const PassCase& c = GetParam();
  ntctl::Bus::Machine().ClaimPorts(device, {0x390, 8, c.decodeMask});
  device.portValues = {{0x390, 0x7C}, {0x391, 0x48}, {0x393, c.baseControl},
                       {0x790, 0x7C}, {0x791, 0x48}, {0x793, c.aliasControl}};
  AdapterRecord record = DetectionRecordFor(0x390);
  EXPECT_EQ(IsaProbeBoard(&record, 0x390), c.found);
  // A refused case stops partway, so its trace is shorter than two full passes; only the found
  // case is compared access by access.
  if (c.found == 0) {
    ExpectNotFound(record);
    return;
  }
  std::vector<Access> expected = ChipSumPass(0x390, c.baseControl);
  for (const Access& access : ChipSumPass(0x790, c.aliasControl)) expected.push_back(access);
  EXPECT_EQ(Text(device.trace), Text(expected));
  // Written last by the pass at 0x790, and still the base without the alias offset.
  EXPECT_EQ(record.ProbeBase, 0x8390);
  EXPECT_EQ(record.ProbeInterrupt, 5) << "interrupt code 1";
}

INSTANTIATE_TEST_SUITE_P(Passes, ChipSumPassTest, ::testing::ValuesIn(kPassCases),
                         testsupport::RowName());

// Two equal reads of 0x04 differ in no bit, where the probe wants bit 1 alone to differ, as in
// 0x04 then 0x06. Port 0x163 holds the valid board code 5, so the status is the sole reason for
// refusal, and the trace shows the code is not even read.
TEST_F(IsaProbeRecorderTest, StatusThatDoesNotTurnOverIsNoBoard) {
  ntctl::Bus::Machine().ClaimPorts(device, {0x160, 8});
  device.portValues = {{0x165, 0x04}, {0x163, 5}};
  AdapterRecord record = DetectionRecordFor(0x160);
  EXPECT_EQ(IsaProbeBoard(&record, 0x160), 0u);
  ExpectNotFound(record);
  EXPECT_EQ(Text(device.trace), Text({{'I', 0x165, 0x04}, {'I', 0x165, 0x04}}));
}

// The PC Card in I/O mode comes with one of two wirings; each answers only
// the probe of its own.
struct CardCase {
  const char* name;
  bool present;
  sim::HardwareKind simKind;
  ULONG offsetPortsFound;
  ULONG pairFound;
};
void PrintTo(const CardCase& row, std::ostream* out) { *out << row.name; }

// The NoCard row's simKind is unused, since no board is added when `present` is false.
const CardCase kCardCases[] = {
    {"OffsetPortCard", true, sim::HardwareKind::OffsetPorts, 1, 0},
    {"PairPortCard", true, sim::HardwareKind::AddressDataPair, 0, 1},
    {"NoCard", false, sim::HardwareKind::OffsetPorts, 0, 0},
};

constexpr USHORT CARD_BASE = 0x300;
// Unlike the ISA probes, the card probes do not read the interrupt from the board; they copy
// ProbeInterrupt into the line fields.
constexpr USHORT CARD_IRQ = 11;

class CardWiringProbeTest : public IsaProbeFixture, public ::testing::WithParamInterface<CardCase> {
 protected:
  void SetUp() override {
    IsaProbeFixture::SetUp();
    if (GetParam().present) AddBoard(GetParam().simKind, CARD_BASE, CARD_IRQ);
  }

  // Base and interrupt are all a card probe needs: it fills in kind and ports and binds the access
  // functions itself.
  static AdapterRecord ProbeRecord() {
    AdapterRecord record{};
    record.ProbeBase = CARD_BASE;
    record.ProbeInterrupt = CARD_IRQ;
    return record;
  }
};

TEST_P(CardWiringProbeTest, OffsetPortProbeFindsOnlyTheOffsetPortCard) {
  AdapterRecord record = ProbeRecord();
  const ULONG found = IsaProbeLayoutB(&record);
  EXPECT_EQ(found, GetParam().offsetPortsFound);
  // Holds for a failed probe too, because the controller number is set before the chips are tried.
  EXPECT_EQ(record.ControllerNumber, 1);
  if (found != 0) {
    ExpectFoundAt(record, HW_KIND_OFFSET_PORTS, CARD_BASE, CARD_BASE, CARD_IRQ);
  } else {
    ExpectNotFound(record);
  }
}

TEST_P(CardWiringProbeTest, PairProbeFindsOnlyThePairPortCard) {
  AdapterRecord record = ProbeRecord();
  const ULONG found = IsaProbePairLayout(&record);
  EXPECT_EQ(found, GetParam().pairFound);
  if (found != 0) {
    ExpectFoundAt(record, HW_KIND_PAIR_PORTS, CARD_BASE, CARD_BASE, CARD_IRQ);
  } else {
    ExpectNotFound(record);
  }
}

// As detection runs them: the offset ports first, the pair only after they
// failed. The record ends with the wiring the card answered with.
TEST_P(CardWiringProbeTest, DetectionOrderLeavesTheWiringFound) {
  AdapterRecord record = ProbeRecord();
  // The short circuit matters: a pair probe after a successful offset probe would clear
  // ControllerPresent and overwrite the kind.
  const ULONG found = IsaProbeLayoutB(&record) != 0 || IsaProbePairLayout(&record) != 0 ? 1 : 0;
  EXPECT_EQ(found, GetParam().offsetPortsFound | GetParam().pairFound);
  EXPECT_EQ(record.ControllerPresent, found);
  // With no card the kind is that of the last wiring tried, the pair, so HardwareKind means
  // something only when ControllerPresent is 1.
  EXPECT_EQ(record.HardwareKind, GetParam().offsetPortsFound != 0 ? HW_KIND_OFFSET_PORTS : HW_KIND_PAIR_PORTS);
}

INSTANTIATE_TEST_SUITE_P(Cards, CardWiringProbeTest, ::testing::ValuesIn(kCardCases),
                         testsupport::RowName());

// With ProbeBase 0 the bind step returns 0 and both probes stop before their first read. No ports
// are claimed here, so a single access would raise the unclaimed count.
TEST_F(IsaProbeRecorderTest, CardProbesWithoutABaseTouchNoPort) {
  AdapterRecord record{};
  record.ProbeInterrupt = CARD_IRQ;
  EXPECT_EQ(IsaProbeLayoutB(&record), 0u);
  EXPECT_EQ(IsaProbePairLayout(&record), 0u);
  ExpectNotFound(record);
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedPortAccesses(), 0u);
}

}  // namespace
}  // namespace hwtest
