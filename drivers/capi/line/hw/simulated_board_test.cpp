// Every simulated board driven through the bound access table on the
// machine's bus: the chips' reset values through the plain and the
// synchronised slots, values written and read back, and the board reset.
#include <gtest/gtest.h>

#include "simulated_board_support.h"

namespace hwtest {
namespace {

// Each case gets a freshly placed board whose record is already bound, so the tests call straight
// through `record.HwAccess`. The board must be gone before the base fixture's teardown, hence the
// mirrored order in TearDown.
class SimulatedBoardTest : public HwFixture, public ::testing::WithParamInterface<BoardCase> {
 protected:
  void SetUp() override {
    HwFixture::SetUp();
    // A failed ASSERT inside Place() only returns from Place(); this ends SetUp as well, and
    // GoogleTest then skips the test body, so no test calls through an unbound table.
    ASSERT_NO_FATAL_FAILURE(simulated.Place(GetParam()));
  }
  void TearDown() override {
    simulated.Remove();
    HwFixture::TearDown();
  }

  // Declared before the references below, which bind to its members. `board` refers to the pointer
  // itself, so it sees the value Place() stores later.
  SimulatedBoard simulated;
  sim::ManualScheduler& clock = simulated.clock;
  sim::Board*& board = simulated.board;
  AdapterRecord& record = simulated.record;
};

struct ResetValue {
  bool isac;
  UCHAR reg;
  UCHAR expected;
};

// The HSCX rows cover both channels, channel B lying 0x40 above A: 0x21 and 0x61 both expect 0x48.
const ResetValue kResetValues[] = {{true, 0x20, 0x00},  {true, 0x22, 0x00},  {true, 0x24, 0x00},  {true, 0x30, 0x00},
                                   {true, 0x31, 0x7C},  {true, 0x33, 0xFF},  {false, 0x20, 0x00}, {false, 0x24, 0x00},
                                   {false, 0x21, 0x48}, {false, 0x22, 0x00}, {false, 0x60, 0x00}, {false, 0x61, 0x48}};

TEST_P(SimulatedBoardTest, ChipsAnswerTheirResetValuesThroughThePlainSlots) {
  for (const ResetValue& row : kResetValues) {
    UCHAR got = row.isac ? record.HwAccess.IsacRead(record.IsacPort, row.reg)
                         : record.HwAccess.HscxRead(record.HscxPort, row.reg);
    EXPECT_EQ(got, row.expected) << (row.isac ? "ISAC" : "HSCX") << " register 0x" << std::hex << int(row.reg);
  }
  // Matching values alone don't show that the board claimed each access; these counts do.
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

// Each value is written through one kind of slot and read through the other, so the two must
// address the same register.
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
  // A nonzero reset value is needed here, since the 0x00 expected above can't tell a running chip
  // from a silent one.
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
  // 20 octets fit one 32-octet load, so a single command sends and closes the frame.
  record.HwAccess.IsacWrite(record.IsacPort, 0x21, 0x0A);
  // Chip events run on the manual clock: nothing leaves until it advances.
  clock.AdvanceBy(100 * sim::IsacS::kOctetTime);
  // `line` dies before the board does, and the ASSERT below may return early, so it is detached
  // first.
  board->WithChips([&](sim::IsacS& isac, sim::Hscx&) { isac.AttachLine(nullptr); });
  ASSERT_EQ(line.frames.size(), 1u) << "no frame on the line";
  EXPECT_EQ(line.frames[0], frame);
}

INSTANTIATE_TEST_SUITE_P(Boards, SimulatedBoardTest, ::testing::ValuesIn(kBoards), BoardName);

// Chosen by position, leaving out OffsetPorts [2] and PcCard [5]; reordering kBoards changes which
// boards run.
INSTANTIATE_TEST_SUITE_P(Boards, SimulatedBoardResetTest,
                         ::testing::Values(kBoards[0], kBoards[1], kBoards[3], kBoards[4]), BoardName);

}  // namespace
}  // namespace hwtest
