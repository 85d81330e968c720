/*
 * Checks the mapping of CAPI info values to NTSTATUS, the log entry and pop-up of
 * ReportDriverError, and the two copies from wide to 8-bit text. The report tests run on a bare
 * driver object and read the results back from the ntctl records. They share the global
 * driverSettings, which the fixture resets around a test. The copy tests need no driver and work
 * on local buffers with known filler.
 */
#include "error_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capi_info_status.h"
#include "driver_settings.h"
#include "frame_test_driver.h"
#include "ntstatus.h"
#include "testsupport/counted_name.h"
#include "testsupport/hex.h"

namespace {

struct InfoCase {
  USHORT info;
  NTSTATUS status;
};
void PrintTo(const InfoCase& row, std::ostream* out) { *out << "info 0x" << testsupport::HexNumber(row.info, 4); }

class CapiInfoToNtStatusTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(CapiInfoToNtStatusTest, MapsInfoToItsStatus) {
  const InfoCase& c = GetParam();
  // Compared as ULONG because NTSTATUS is signed; an error status would otherwise be printed as a
  // negative number.
  EXPECT_EQ(static_cast<ULONG>(CapiInfoToNtStatus(c.info)), static_cast<ULONG>(c.status))
      << "info 0x" << std::hex << c.info;
}

// Error statuses stand here as numbers, so a wrong constant in the mapping cannot hide behind the
// same name. 0x1107 is the one row with a warning status, 0x80000011, for which NT_SUCCESS is
// false too. The last three rows, 0x2002, 0x3301 and 0xFFFF, all expect 0xC0000001.
INSTANTIATE_TEST_SUITE_P(
    EveryInfo, CapiInfoToNtStatusTest,
    ::testing::Values(InfoCase{0x0000, STATUS_SUCCESS}, InfoCase{0x1001, NTSTATUS(0xC00000CE)},
                      InfoCase{0x1002, NTSTATUS(0xC000000D)}, InfoCase{0x1003, NTSTATUS(0xC0000001)},
                      InfoCase{0x1004, NTSTATUS(0xC0000023)}, InfoCase{0x1005, NTSTATUS(0xC00000BB)},
                      InfoCase{0x1006, NTSTATUS(0xC0000001)}, InfoCase{0x1007, NTSTATUS(0xC00000BF)},
                      InfoCase{0x1008, NTSTATUS(0xC000009A)}, InfoCase{0x1009, NTSTATUS(0xC0000001)},
                      InfoCase{0x100A, NTSTATUS(0xC0000080)}, InfoCase{0x100B, NTSTATUS(0xC0000081)},
                      InfoCase{0x1101, NTSTATUS(0xC0000008)}, InfoCase{0x1102, NTSTATUS(0xC00000AF)},
                      InfoCase{0x1103, NTSTATUS(0xC00000C1)}, InfoCase{0x1104, NTSTATUS(0xC0000001)},
                      InfoCase{0x1105, NTSTATUS(0xC000003C)}, InfoCase{0x1106, NTSTATUS(0xC000000D)},
                      InfoCase{0x1107, NTSTATUS(0x80000011)}, InfoCase{0x1108, NTSTATUS(0xC000009A)},
                      InfoCase{0x1109, NTSTATUS(0xC0000001)}, InfoCase{0x110A, NTSTATUS(0xC0000080)},
                      InfoCase{0x110B, NTSTATUS(0xC0000081)}, InfoCase{0x2002, NTSTATUS(0xC0000001)},
                      InfoCase{0x3301, NTSTATUS(0xC0000001)}, InfoCase{0xFFFF, NTSTATUS(0xC0000001)}),
    [](const auto& row) { return "Info" + testsupport::HexNumber(row.param.info, 4); });

class ReportDriverErrorTest : public ::testing::Test {
 protected:
  // A SilentOperation of 1 left over from one test would suppress the pop-ups that another
  // expects.
  void SetUp() override { driverSettings = {}; }
  void TearDown() override { driverSettings = {}; }
  // Built with the fixture object, before SetUp runs; its constructor clears the log and the
  // pop-ups, so the records counted are the test's own.
  frametest::BareDriver driver;
};

TEST_F(ReportDriverErrorTest, WritesOneEntryWithTheFixedFieldsAndTheText) {
  driverSettings.SilentOperation = 1;
  // The pop-up is asked for with 1, so its absence below is due to SilentOperation alone.
  EXPECT_EQ(ReportDriverError(driver.Object(), "Only one ISDN adapter is supported by this driver", 1), 0u);
  const auto entries = ntctl::ErrorLogEntries();
  ASSERT_EQ(entries.size(), 1u);
  const ntctl::ErrorLogRecord& entry = entries[0];
  // The record's name comes from the object passed as ioObject, here the driver loaded as
  // FrameTest.
  EXPECT_EQ(entry.DriverName, u"\\Driver\\FrameTest");
  EXPECT_EQ(entry.MajorFunctionCode, 0);
  EXPECT_EQ(entry.RetryCount, 0);
  EXPECT_EQ(entry.EventCategory, 0);
  EXPECT_EQ(static_cast<ULONG>(entry.ErrorCode), 0xC0040004u);
  EXPECT_EQ(entry.UniqueErrorValue, 0x11111111u);
  EXPECT_EQ(static_cast<ULONG>(entry.FinalStatus), static_cast<ULONG>(STATUS_UNSUCCESSFUL));
  EXPECT_EQ(entry.SequenceNumber, 0x33333333u);
  EXPECT_EQ(entry.IoControlCode, 0x44444444u);
  EXPECT_EQ(static_cast<unsigned long long>(entry.DeviceOffset), 0x5555555555555555ULL);
  EXPECT_TRUE(entry.DumpData.empty());
  ASSERT_EQ(entry.Strings.size(), 1u);
  EXPECT_EQ(entry.Strings[0], u"Only one ISDN adapter is supported by this driver");
  EXPECT_TRUE(ntctl::HardErrors().empty()) << "SilentOperation 1 must suppress the pop-up";
}

TEST_F(ReportDriverErrorTest, TwoReportsRaiseTwoPopUpsEachWithItsOwnText) {
  driverSettings.SilentOperation = 0;
  ReportDriverError(driver.Object(), "Resource conflict", 1);
  ReportDriverError(driver.Object(), "TestIntToPc failed", 1);
  const auto popUps = ntctl::HardErrors();
  ASSERT_EQ(popUps.size(), 2u);
  // The number of STATUS_FATAL_APP_EXIT, the status RaisePopUp passes.
  EXPECT_EQ(static_cast<ULONG>(popUps[0].Status), 0x40000015u);
  EXPECT_EQ(popUps[0].Text, u"Ondrick: Resource conflict");
  EXPECT_EQ(popUps[1].Text, u"Ondrick: TestIntToPc failed");
  EXPECT_EQ(popUps[0].Thread, PsGetCurrentThread());
}

TEST_F(ReportDriverErrorTest, PopUpFlagZeroWritesTheEntryOnly) {
  driverSettings.SilentOperation = 0;
  // SilentOperation is 0, so the zero flag alone holds the pop-up back.
  ReportDriverError(driver.Object(), "Couldn't create CAPI device", 0);
  EXPECT_EQ(ntctl::ErrorLogEntries().size(), 1u);
  EXPECT_TRUE(ntctl::HardErrors().empty());
}

TEST_F(ReportDriverErrorTest, EntryThatCannotBeAllocatedStillRaisesThePopUp) {
  driverSettings.SilentOperation = 0;
  // Makes the entry's allocation fail, which WriteLogEntry answers by returning early. The
  // destructor of BareDriver clears the fault.
  ntctl::FailIoCall(ntctl::IoFault::AllocateErrorLogEntry);
  ReportDriverError(driver.Object(), "CalInitLayer failed", 1);
  EXPECT_TRUE(ntctl::ErrorLogEntries().empty());
  ASSERT_EQ(ntctl::HardErrors().size(), 1u);
  EXPECT_EQ(ntctl::HardErrors()[0].Text, u"Ondrick: CalInitLayer failed");
}

TEST(InitUnicodeBufferTest, KeepsSizeMinusOneCharactersAndTheZero) {
  UNICODE_STRING thirty = testsupport::CountedName(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  char buffer[24];
  // The filler makes stray writes visible. With size 20 the letters A to S take bytes 0 to 18 and
  // the zero byte 19, so byte 20 must still be 'x'.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_TRUE(InitUnicodeBuffer(buffer, 20, &thirty));
  EXPECT_STREQ(buffer, "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(buffer[20], 'x') << "wrote past the given size";
}

TEST(InitUnicodeBufferTest, RefusesNullsAndReportsEmptyText) {
  UNICODE_STRING empty = testsupport::CountedName(u"");
  UNICODE_STRING noBuffer{0, 0, nullptr};
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_FALSE(InitUnicodeBuffer(nullptr, 4, &empty));
  EXPECT_FALSE(InitUnicodeBuffer(buffer, 4, nullptr));
  // False has two forms: a refused argument leaves the buffer alone, while an empty text still
  // writes the terminating zero.
  EXPECT_EQ(buffer[0], 'x') << "a null string must write nothing";
  EXPECT_FALSE(InitUnicodeBuffer(buffer, 4, &empty));
  EXPECT_EQ(buffer[0], '\0');
  // Put back so that the next check sees a fresh zero and not the one the empty text left.
  buffer[0] = 'x';
  EXPECT_FALSE(InitUnicodeBuffer(buffer, 4, &noBuffer));
  EXPECT_EQ(buffer[0], '\0');
}

TEST(CopyWideEntryTest, WalksAMultiStringEntryByEntryCuttingLongEntries) {
  // The digits and their zero take positions 0 to 8, "ab" and its zero 9 to 11, and the literal's
  // own zero at 12 is the empty entry that ends the list.
  const char16_t multi[] = u"12345678\0ab\0";
  char buffer[5];
  PCWSTR next = CopyWideEntry(buffer, sizeof buffer, multi);
  EXPECT_STREQ(buffer, "1234");
  // Only four characters fit, yet the walk continues at position 9, behind the entry's zero, and
  // not in the middle of the digits.
  EXPECT_EQ(next, multi + 9);
  next = CopyWideEntry(buffer, sizeof buffer, next);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(*next, u'\0') << "the list's end follows";
  EXPECT_EQ(CopyWideEntry(buffer, sizeof buffer, nullptr), nullptr);
}

}  // namespace
