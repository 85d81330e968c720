// Every simulated board driven through the bound access table on the
// machine's bus: the chips' reset values through the plain and the
// synchronised slots, values written and read back, and the board reset.
#include <gtest/gtest.h>

#include "bind_hardware_access.h"
#include "boards/board_set.h"
#include "hw_test_support.h"
#include "nt/hal.h"
#include "pci_bridge.h"

namespace hwtest {
namespace {

constexpr ULONG PCI_WINDOW = 0xE0001000;
constexpr ULONG ATTRIBUTE_MEMORY = 0xD0000;

struct BoardCase {
  const char* name;
  sim::HardwareKind simKind;
  USHORT base;
  ULONG irq;
  USHORT kind;
  USHORT isacPort;
  USHORT hscxPort;
};

const BoardCase kBoards[] = {
    {"IndexPortBase3", sim::HardwareKind::IndexPortBase3, 0x160, 5, HW_KIND_INDEX_PORT_BASE3, 0x160, 0x163},
    {"IndexPort", sim::HardwareKind::IndexPort, 0x390, 10, HW_KIND_INDEX_PORT, 0x8390, 0x392},
    {"OffsetPorts", sim::HardwareKind::OffsetPorts, 0x300, 11, HW_KIND_OFFSET_PORTS, 0x300, 0x300},
    {"PairPorts", sim::HardwareKind::AddressDataPair, 0x320, 9, HW_KIND_PAIR_PORTS, 0x320, 0x320},
    {"PciBridge", sim::HardwareKind::PciBridge, 0, 11, HW_KIND_PCI_BRIDGE, 0x80, 0},
    {"PcCard", sim::HardwareKind::PcCardAttribute, 0x340, 3, HW_KIND_PC_CARD, 0x340, 0x340},
};

class SimulatedBoardTest : public HwFixture, public ::testing::WithParamInterface<BoardCase> {
 protected:
  void SetUp() override {
    HwFixture::SetUp();
    const BoardCase& c = GetParam();
    sim::BoardConfig config;
    config.kind = c.simKind;
    config.ioBase = c.base;
    config.irq = c.irq;
    config.pciWindow = PCI_WINDOW;
    config.pciSlot = 4;
    config.attributeMemory = ATTRIBUTE_MEMORY;
    board = &boards.Add(config);
    if (c.kind == HW_KIND_PCI_BRIDGE) {
      PHYSICAL_ADDRESS physical{};
      physical.QuadPart = PCI_WINDOW;
      window = MmMapIoSpace(physical, 0x1000, MmNonCached);
      ASSERT_NE(window, nullptr);
      PciBridgeSetBase(window);
    }
    if (c.kind == HW_KIND_PC_CARD) SwitchCardOn(c.base);
    record = RecordFor(c.kind, c.isacPort, c.hscxPort);
    ASSERT_EQ(BindHardwareAccess(&record), 1u);
  }
  void TearDown() override {
    PciBridgeSetBase(nullptr);
    if (window != nullptr) MmUnmapIoSpace(window, 0x1000);
    boards_.reset();
    HwFixture::TearDown();
  }

  // The card's configuration through attribute memory belongs to the card's
  // start-up: here it is done by hand so that the chips answer.
  void SwitchCardOn(USHORT base) {
    const std::pair<ULONG, UCHAR> writes[] = {{0x400, 0x80}, {0x400, 0x1B},
                                              {0x402, 0x00}, {0x40A, static_cast<UCHAR>(base)},
                                              {0x40C, static_cast<UCHAR>(base >> 8)}, {0x400, 0x5F},
                                              {0x402, 0x43}};
    for (auto [offset, value] : writes) board->WriteMemory(ATTRIBUTE_MEMORY + offset, 1, value);
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(base + 1)), 1);
  }

  sim::ManualScheduler clock;
  sim::MachineBoardHost host;
  std::unique_ptr<sim::BoardSet> boards_ = std::make_unique<sim::BoardSet>(clock, host);
  sim::BoardSet& boards = *boards_;
  sim::Board* board = nullptr;
  PVOID window = nullptr;
  AdapterRecord record{};
};

struct ResetValue {
  bool isac;
  UCHAR reg;
  UCHAR expected;
};

const ResetValue kResetValues[] = {{true, 0x20, 0x00},  {true, 0x22, 0x00},  {true, 0x24, 0x00},
                                   {true, 0x30, 0x00},  {true, 0x31, 0x7C},  {true, 0x33, 0xFF},
                                   {false, 0x20, 0x00}, {false, 0x24, 0x00}, {false, 0x21, 0x48},
                                   {false, 0x22, 0x00}, {false, 0x60, 0x00}, {false, 0x61, 0x48}};

TEST_P(SimulatedBoardTest, ChipsAnswerTheirResetValuesThroughThePlainSlots) {
  for (const ResetValue& row : kResetValues) {
    UCHAR got = row.isac ? record.HwAccess.IsacRead(record.IsacPort, row.reg)
                         : record.HwAccess.HscxRead(record.HscxPort, row.reg);
    EXPECT_EQ(got, row.expected) << (row.isac ? "ISAC" : "HSCX") << " register 0x" << std::hex << int(row.reg);
  }
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedPortAccesses(), 0u);
  EXPECT_EQ(ntctl::Bus::Machine().UnclaimedMemoryAccesses(), 0u);
}

TEST_P(SimulatedBoardTest, ChipsAnswerTheirResetValuesThroughTheSynchronisedSlots) {
  for (const ResetValue& row : kResetValues) {
    USHORT got = row.isac ? record.HwAccess.SyncRegRead(record.IsacPort, row.reg, &record)
                          : record.HwAccess.SyncHscxRead(record.HscxPort, row.reg, &record);
    EXPECT_EQ(got, row.expected) << (row.isac ? "ISAC" : "HSCX") << " register 0x" << std::hex << int(row.reg);
  }
}

TEST_P(SimulatedBoardTest, RegistersReadBackWhatTheSlotsWrote) {
  record.HwAccess.SyncRegWrite(record.IsacPort, 0x22, 0x01, &record);
  EXPECT_EQ(record.HwAccess.IsacRead(record.IsacPort, 0x22), 0x01) << "ISAC MODE";
  record.HwAccess.HscxWrite(record.HscxPort, 0x62, 0x01);
  EXPECT_EQ(record.HwAccess.SyncHscxRead(record.HscxPort, 0x62, &record), 0x01) << "HSCX channel B MODE";
  EXPECT_EQ(record.HwAccess.HscxRead(record.HscxPort, 0x22), 0x00) << "channel A changed with B";
}

// The boards with a reset of their own.
class SimulatedBoardResetTest : public SimulatedBoardTest {};

TEST_P(SimulatedBoardResetTest, BoardResetBringsTheChipsBackToResetValues) {
  ASSERT_NE(record.HwAccess.BoardReset, nullptr);
  record.HwAccess.IsacWrite(record.IsacPort, 0x22, 0x01);
  record.HwAccess.HscxWrite(record.HscxPort, 0x22, 0x01);
  record.HwAccess.BoardReset(&record);
  EXPECT_EQ(record.HwAccess.IsacRead(record.IsacPort, 0x22), 0x00) << "ISAC MODE after reset";
  EXPECT_EQ(record.HwAccess.HscxRead(record.HscxPort, 0x22), 0x00) << "HSCX MODE after reset";
  EXPECT_EQ(record.HwAccess.IsacRead(record.IsacPort, 0x31), 0x7C) << "chips still held in reset";
}

TEST_P(SimulatedBoardTest, FrameWrittenThroughTheFifoSlotReachesTheLine) {
  struct Line : sim::IsacLine {
    void OnCommand(UCHAR) override {}
    void OnFrame(std::span<const UCHAR> frame) override { frames.emplace_back(frame.begin(), frame.end()); }
    std::vector<std::vector<UCHAR>> frames;
  } line;
  board->WithChips([&](sim::IsacS& isac, sim::Hscx&) { isac.AttachLine(&line); });
  std::vector<UCHAR> frame(20);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<UCHAR>(0x30 + i);
  record.HwAccess.IsacFifoWrite(record.IsacPort, frame.data(), static_cast<USHORT>(frame.size()));
  record.HwAccess.IsacWrite(record.IsacPort, 0x21, 0x0A);
  clock.AdvanceBy(100 * sim::IsacS::kOctetTime);
  board->WithChips([&](sim::IsacS& isac, sim::Hscx&) { isac.AttachLine(nullptr); });
  ASSERT_EQ(line.frames.size(), 1u) << "no frame on the line";
  EXPECT_EQ(line.frames[0], frame);
}

INSTANTIATE_TEST_SUITE_P(Boards, SimulatedBoardTest, ::testing::ValuesIn(kBoards),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Boards, SimulatedBoardResetTest,
                         ::testing::Values(kBoards[0], kBoards[1], kBoards[3], kBoards[4]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hwtest
