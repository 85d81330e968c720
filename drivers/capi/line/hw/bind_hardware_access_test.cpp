// Which slots each wiring binds, its FIFO chunk, and the kinds refused.
#include "bind_hardware_access.h"

#include <gtest/gtest.h>

#include "board_isr.h"
#include "hw_test_support.h"
#include "pci_bridge.h"
#include "register_layout.h"
#include "sync_wrappers.h"
#include "testsupport/row_name.h"

namespace hwtest {
namespace {

// One wiring and what binding it must give. The chip slots are compared with those of layout;
// boardRegisters and hasReset only say whether the optional slots are filled or null.
struct BindCase {
  const char* name;
  USHORT kind;
  USHORT isacPort;
  USHORT hscxPort;
  const RegisterLayout* layout;
  USHORT fifoSize;
  bool boardRegisters;
  bool hasReset;
  HwBoardIsr isr;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const BindCase& row, std::ostream* out) { *out << row.name; }

// The ports only have to pass the binding's check. 0x8390 and 0x8280 carry the index-port flag
// above a real address, and the bridge row has HSCX port 0, which is accepted because that wiring
// uses no ports.
const BindCase kBindCases[] = {
    {"IndexPortBase3", HW_KIND_INDEX_PORT_BASE3, 0x160, 0x163, &indexPortLayout, 32, false, true, IsrBoardFamilyB},
    {"IndexPort", HW_KIND_INDEX_PORT, 0x8390, 0x392, &indexPortLayout, 32, false, true, IsrBoardFamilyB},
    {"PnpIsa", HW_KIND_PNP_ISA, 0x8280, 0x282, &indexPortLayout, 32, false, true, IsrBoardFamilyB},
    {"OffsetPorts", HW_KIND_OFFSET_PORTS, 0x300, 0x300, &offsetPortLayout, 32, false, false, IsrBoardFamilyB},
    {"PciBridge", HW_KIND_PCI_BRIDGE, 0x80, 0, &pciBridgeLayout, 64, true, true, IsrBoardFamilyA},
    {"PairPorts", HW_KIND_PAIR_PORTS, 0x320, 0x320, &pairPortLayout, 64, true, true, IsrBoardFamilyA},
    {"PcCard", HW_KIND_PC_CARD, 0x340, 0x340, &pcCardLayout, 32, false, false, IsrPcCard},
};

class BindTest : public HwFixture, public ::testing::WithParamInterface<BindCase> {};

TEST_P(BindTest, BindsTheWiringsOperationsAndFifoChunk) {
  const BindCase& c = GetParam();
  AdapterRecord record = RecordFor(c.kind, c.isacPort, c.hscxPort);
  ASSERT_EQ(BindHardwareAccess(&record), 1u);
  const HwAccessTable& t = record.HwAccess;
  const RegisterLayout& l = *c.layout;
  EXPECT_EQ(t.IsacWrite, l.IsacWrite);
  EXPECT_EQ(t.HscxWrite, l.HscxWrite);
  EXPECT_EQ(t.IsacRead, l.IsacRead);
  EXPECT_EQ(t.HscxRead, l.HscxRead);
  EXPECT_EQ(t.HscxFifoRead, l.HscxFifoRead);
  EXPECT_EQ(t.HscxFifoWrite, l.HscxFifoWrite);
  EXPECT_EQ(t.IsacFifoRead, l.IsacFifoRead);
  EXPECT_EQ(t.IsacFifoWrite, l.IsacFifoWrite);
  // Equality with the layout would also hold if both sides were null, so the eight chip slots are
  // checked for null as well. The casts to void* only give the different function types one type
  // to loop over.
  for (auto slot : {(void*)t.IsacWrite, (void*)t.HscxWrite, (void*)t.IsacRead, (void*)t.HscxRead,
                    (void*)t.HscxFifoRead, (void*)t.HscxFifoWrite, (void*)t.IsacFifoRead,
                    (void*)t.IsacFifoWrite}) {
    EXPECT_NE(slot, nullptr) << "a chip slot is empty";
  }
  EXPECT_EQ(t.SyncRegWrite, SyncRegWrite);
  EXPECT_EQ(t.SyncHscxWrite, SyncHscxWrite);
  EXPECT_EQ(t.SyncRegRead, SyncRegRead);
  EXPECT_EQ(t.SyncHscxRead, SyncHscxRead);
  // Board slots may be null, but then the synchronised wrappers must be null too; otherwise a
  // caller could enter a wrapper with no board routine behind it.
  EXPECT_EQ(t.BoardWrite != nullptr, c.boardRegisters) << "board write slot";
  EXPECT_EQ(t.BoardRead != nullptr, c.boardRegisters) << "board read slot";
  EXPECT_EQ(t.SyncBoardWrite, c.boardRegisters ? SyncBoardWrite : nullptr);
  EXPECT_EQ(t.SyncBoardRead, c.boardRegisters ? SyncBoardRead : nullptr);
  EXPECT_EQ(t.BoardReset != nullptr, c.hasReset) << "board reset slot";
  EXPECT_EQ(t.BoardIsr, c.isr) << "interrupt service slot";
  EXPECT_EQ(record.FifoSize, c.fifoSize);
  // 31 for a chunk of 32 octets, 63 for one of 64.
  EXPECT_EQ(record.FifoMask, c.fifoSize - 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BindTest, ::testing::ValuesIn(kBindCases),
                         testsupport::RowName());

// The table test only asks whether a reset slot is filled; this pins which routine the bridge
// gets.
TEST_F(HwFixture, PciBridgeResetIsTheResetLinePulse) {
  AdapterRecord record = RecordFor(HW_KIND_PCI_BRIDGE, 0x80, 0);
  ASSERT_EQ(BindHardwareAccess(&record), 1u);
  EXPECT_EQ(record.HwAccess.BoardReset, PciBoardReset);
}

// Kinds named in comparisons elsewhere but never assigned, and values beyond.
TEST_F(HwFixture, RefusesUnlistedKindsWritingOnlyTheSynchronisedSlots) {
  // None of these values has a row in the binding table. The ports are set to non-zero values, so
  // the refusal comes from the kind and not from the port check.
  for (USHORT kind : {USHORT{3}, USHORT{5}, USHORT{10}, USHORT{14}, USHORT{0xFFFF}}) {
    AdapterRecord record = RecordFor(kind, 0x300, 0x300);
    // Marks to detect a write: 7 is no wiring's FIFO size, and the filled IsacWrite would show a
    // table that was cleared. IsacRead stays null to show a layout that was copied.
    record.FifoSize = 7;
    record.HwAccess.IsacWrite = indexPortLayout.IsacWrite;
    EXPECT_EQ(BindHardwareAccess(&record), 0u) << "kind " << kind;
    // The synchronised slots are filled before the kind is looked up, so they are set even though
    // the call returns 0.
    EXPECT_EQ(record.HwAccess.SyncRegRead, SyncRegRead) << "kind " << kind;
    EXPECT_EQ(record.HwAccess.IsacWrite, indexPortLayout.IsacWrite) << "table changed for kind " << kind;
    EXPECT_EQ(record.HwAccess.IsacRead, nullptr) << "table changed for kind " << kind;
    EXPECT_EQ(record.HwAccess.BoardIsr, nullptr) << "interrupt service bound for kind " << kind;
    EXPECT_EQ(record.FifoSize, 7) << "FIFO size changed for kind " << kind;
  }
}

// A card kind without a wiring of its own leaves kind 0 with zero ports.
TEST_F(HwFixture, RefusesAPortWiringWithZeroChipPorts) {
  // The rows fail in different ways. The second has only the flag bit in its ISAC port, which
  // leaves 0 once masked; the third has a good ISAC port and a zero HSCX port, so each half of the
  // check is needed to refuse one of them.
  const struct {
    USHORT kind, isac, hscx;
  } rows[] = {{HW_KIND_INDEX_PORT_BASE3, 0, 0},
              {HW_KIND_INDEX_PORT, ISAC_PORT_INDEX_AT_2, 2},
              {HW_KIND_OFFSET_PORTS, 0x300, 0},
              {HW_KIND_PAIR_PORTS, 0, 0},
              {HW_KIND_PC_CARD, 0, 0}};
  for (const auto& row : rows) {
    AdapterRecord record = RecordFor(row.kind, row.isac, row.hscx);
    EXPECT_EQ(BindHardwareAccess(&record), 0u)
        << "kind " << row.kind << " ISAC port 0x" << std::hex << row.isac << " HSCX port 0x" << row.hscx;
    // IsacWrite is the first slot taken from a layout, so null here shows that the call returned
    // before copying.
    EXPECT_EQ(record.HwAccess.IsacWrite, nullptr);
  }
}

}  // namespace
}  // namespace hwtest
