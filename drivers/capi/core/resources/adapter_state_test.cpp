/*
 * Runs InitAdapterState on hand-built records and checks the flag word, the rewritten protocol and
 * the bytes sent to the board. A hook in the record catches board writes and appends them to a
 * file-wide list, which the fixture empties before each test.
 */
#include "adapter_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "adapter_record.h"
#include "board_routines.h"
#include "forward_seams.h"
#include "testsupport/row_name.h"
#include "testsupport/virtual_clock.h"

namespace {

struct BoardWrite {
  USHORT reg;
  UCHAR value;
  bool operator==(const BoardWrite&) const = default;
};
// The hook captures nothing, so it can reach this list only because the list has namespace scope.
std::vector<BoardWrite> boardWrites;

AdapterRecord RecordWithNumberSettings(USHORT calledPlan, USHORT calledType, USHORT callingPlan, USHORT callingType,
                                       USHORT screening) {
  AdapterRecord record{};
  // This kind has no mode register, so a test sees board writes only after it changes the kind.
  record.HardwareKind = HW_KIND_INDEX_PORT;
  record.DProtocol = 1;
  record.CalledFixedNumberingPlan = calledPlan;
  record.CalledFixedTypeOfNumber = calledType;
  record.CallingFixedNumberingPlan = callingPlan;
  record.CallingFixedTypeOfNumber = callingType;
  record.ScreeningPresentationIndication = screening;
  record.HwAccess.SyncBoardWrite = [](USHORT, USHORT reg, UCHAR value, AdapterRecord*) {
    boardWrites.push_back({reg, value});
  };
  return record;
}

class AdapterStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseVirtualClock();
    boardWrites.clear();
  }
};

struct FlagCase {
  const char* name;
  USHORT settings[5];
  USHORT flags;
};

class LineFlagWordTest : public AdapterStateTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(LineFlagWordTest, SetsOneBitForEachNumberSettingThatIsNot255) {
  const USHORT* s = GetParam().settings;
  AdapterRecord record = RecordWithNumberSettings(s[0], s[1], s[2], s[3], s[4]);
  // All bits start set, so the expected word also shows that old flags are cleared and not merely
  // added to.
  record.LineFlags = 0xFFFF;
  InitAdapterState(&record);
  EXPECT_EQ(record.LineFlags, GetParam().flags);
  EXPECT_EQ(record.DProtocol, 1);
}

// The single-setting rows use 1, 0, 9, 2 and 0 to show that the value itself does not matter once
// it differs from 255. The last row sets the five flags together, which fill the low five bits,
// 0x1F.
INSTANTIATE_TEST_SUITE_P(
    NumberSettings, LineFlagWordTest,
    ::testing::Values(FlagCase{"all five at 255", {255, 255, 255, 255, 255}, 0x00},
                      FlagCase{"called plan", {1, 255, 255, 255, 255}, LINE_FLAG_CALLED_PLAN_FIXED},
                      FlagCase{"called type", {255, 0, 255, 255, 255}, LINE_FLAG_CALLED_TYPE_FIXED},
                      FlagCase{"calling plan", {255, 255, 9, 255, 255}, LINE_FLAG_CALLING_PLAN_FIXED},
                      FlagCase{"calling type", {255, 255, 255, 2, 255}, LINE_FLAG_CALLING_TYPE_FIXED},
                      FlagCase{"screening", {255, 255, 255, 255, 0}, LINE_FLAG_SCREENING_FIXED},
                      FlagCase{"all five fixed", {0, 0, 0, 0, 0}, 0x1F}),
    testsupport::RowName{});

TEST_F(AdapterStateTest, Protocol23RunsAsProtocol1WithItsFlag) {
  AdapterRecord record = RecordWithNumberSettings(255, 255, 255, 255, 255);
  record.DProtocol = 23;
  InitAdapterState(&record);
  EXPECT_EQ(record.DProtocol, 1);
  EXPECT_EQ(record.LineFlags, LINE_FLAG_PROTOCOL_23);
}

TEST_F(AdapterStateTest, WritesTheModeRegisterOfThePciBoardOnly) {
  AdapterRecord record = RecordWithNumberSettings(255, 255, 255, 255, 255);
  InitAdapterState(&record);
  EXPECT_TRUE(boardWrites.empty()) << "the index-port board has no mode register";
  record.HardwareKind = HW_KIND_PCI_BRIDGE;
  record.S0Termination = 1;
  InitAdapterState(&record);
  record.S0Termination = 0;
  InitAdapterState(&record);
  // The whole list is compared, so count and order matter: termination 1 gives 0x80, then
  // termination 0 gives 0x7F.
  EXPECT_EQ(boardWrites, (std::vector<BoardWrite>{{BOARD_REG_MODE, 0x80}, {BOARD_REG_MODE, 0x7F}}));
}

TEST_F(AdapterStateTest, InstallFillsTheSystemStartSeam) {
  // Cleared first so that a pointer left from elsewhere cannot pass the check, and cleared again
  // at the end so that later tests do not inherit it.
  forwardSeams.initAdapterState = nullptr;
  InstallAdapterState();
  EXPECT_EQ(forwardSeams.initAdapterState, &InitAdapterState);
  forwardSeams.initAdapterState = nullptr;
}

}  // namespace
