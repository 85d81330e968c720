/*
 * Checks that an error log packet filled in by a driver comes back as a complete record, that
 * allocation can be refused, and that hard errors are captured. Each log test allocates an entry
 * for a scripted driver or its device, fills it by offset, writes it, and reads the captured log.
 * The log and the hard errors are shared by the whole process, so tests clear what they count
 * before they start. The death test checks the bound on string reads.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "nt/ex.h"
#include "ntctl/error_log.h"
#include "ntctl/io_faults.h"
#include "ntctl/pool.h"
#include "testsupport/counted_name.h"
#include "testsupport/death_tests.h"
#include "testsupport/scripted_driver.h"

namespace {

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ntctl::ClearErrorLog(); }
  // An injected failure that a test did not use up would otherwise hit an allocation in a later
  // test.
  void TearDown() override { ntctl::ClearIoFaults(); }
  testsupport::ScriptedDriver driver;
};

TEST_F(ErrorLogTest, CapturesEveryFieldDumpDataAndStrings) {
  const char16_t text[] = u"Resource conflict";
  // The string goes behind the full 48-byte packet. Its 17 characters and terminator take 36
  // bytes, so the entry is 84 bytes long.
  const UCHAR size = static_cast<UCHAR>(sizeof(IO_ERROR_LOG_PACKET) + sizeof text);
  auto packet = static_cast<PIO_ERROR_LOG_PACKET>(IoAllocateErrorLogEntry(driver.Device(), size));
  ASSERT_NE(packet, nullptr);
  packet->MajorFunctionCode = IRP_MJ_DEVICE_CONTROL;
  packet->RetryCount = 2;
  packet->DumpDataSize = sizeof(ULONG);
  // Four equal bytes, so the expected dump does not depend on byte order.
  packet->DumpData[0] = 0x11111111;
  packet->NumberOfStrings = 1;
  packet->StringOffset = sizeof(IO_ERROR_LOG_PACKET);
  packet->EventCategory = 7;
  packet->ErrorCode = IO_ERR_DRIVER_ERROR;
  packet->UniqueErrorValue = 0x33333333;
  packet->FinalStatus = STATUS_UNSUCCESSFUL;
  packet->SequenceNumber = 0x44444444;
  packet->IoControlCode = 0x55555555;
  // A negative value shows that the full signed 64-bit offset survives.
  packet->DeviceOffset.QuadPart = -2;
  std::memcpy(reinterpret_cast<PUCHAR>(packet) + sizeof(IO_ERROR_LOG_PACKET), text, sizeof text);
  IoWriteErrorLogEntry(packet);

  std::vector<ntctl::ErrorLogRecord> log = ntctl::ErrorLogEntries();
  ASSERT_EQ(log.size(), 1u);
  const ntctl::ErrorLogRecord& record = log[0];
  EXPECT_EQ(record.DriverName, u"\\Driver\\Scripted");
  EXPECT_EQ(record.MajorFunctionCode, IRP_MJ_DEVICE_CONTROL);
  EXPECT_EQ(record.RetryCount, 2);
  EXPECT_EQ(record.EventCategory, 7);
  EXPECT_EQ(record.ErrorCode, IO_ERR_DRIVER_ERROR);
  EXPECT_EQ(record.UniqueErrorValue, 0x33333333u);
  EXPECT_EQ(record.FinalStatus, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(record.SequenceNumber, 0x44444444u);
  EXPECT_EQ(record.IoControlCode, 0x55555555u);
  EXPECT_EQ(record.DeviceOffset, -2);
  EXPECT_EQ(record.DumpData, (std::vector<UCHAR>{0x11, 0x11, 0x11, 0x11}));
  EXPECT_EQ(record.Strings, std::vector<std::u16string>{u"Resource conflict"});
  EXPECT_EQ(ntctl::PoolBytesOutstanding(MakePoolTag("IoEL")), 0u) << "the packet is freed once written";
}

TEST_F(ErrorLogTest, RefusesOversizedEntriesAndInjectedFailures) {
  EXPECT_EQ(IoAllocateErrorLogEntry(driver.Driver(), ERROR_LOG_MAXIMUM_SIZE + 1), nullptr);
  ntctl::FailIoCall(ntctl::IoFault::AllocateErrorLogEntry);
  // The size is allowed, so this null comes from the injected failure. It applies to one call: the
  // same request succeeds next.
  EXPECT_EQ(IoAllocateErrorLogEntry(driver.Driver(), ERROR_LOG_MAXIMUM_SIZE), nullptr);
  PVOID entry = IoAllocateErrorLogEntry(driver.Driver(), ERROR_LOG_MAXIMUM_SIZE);
  ASSERT_NE(entry, nullptr);
  // Nothing was filled in, so this also writes a packet whose fields are all zero.
  IoWriteErrorLogEntry(entry);
  ASSERT_EQ(ntctl::ErrorLogEntries().size(), 1u);
  EXPECT_EQ(ntctl::ErrorLogEntries()[0].DriverName, u"\\Driver\\Scripted") << "logged for the driver object";
}

TEST(HardError, CapturesStatusTextAndThread) {
  // No fixture here, so the test clears the list itself.
  ntctl::ClearHardErrors();
  UNICODE_STRING text = testsupport::CountedName(u"Demo: Adapter cannot be detected");
  EXPECT_TRUE(IoRaiseInformationalHardError(STATUS_FATAL_APP_EXIT, &text, PsGetCurrentThread()));
  std::vector<ntctl::HardErrorRecord> errors = ntctl::HardErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Status, STATUS_FATAL_APP_EXIT);
  EXPECT_EQ(errors[0].Text, u"Demo: Adapter cannot be detected");
  EXPECT_EQ(errors[0].Thread, PsGetCurrentThread());
}

TEST(ErrorLogDeathTest, StringRunningPastTheEntryStops) {
  testsupport::UseFreshProcessForDeathTests();
  // The string starts at 48 in a 52-byte entry, and the four 'A' bytes fill it with two nonzero
  // characters. With no terminator inside the entry, the third read would begin at 52 and must
  // stop. The driver is created inside the statement, so it exists only in the process that dies.
  EXPECT_DEATH(
      {
        testsupport::ScriptedDriver driver;
        auto packet = static_cast<PIO_ERROR_LOG_PACKET>(IoAllocateErrorLogEntry(driver.Driver(), 52));
        packet->NumberOfStrings = 1;
        packet->StringOffset = 48;
        std::memset(reinterpret_cast<PUCHAR>(packet) + 48, 'A', 4);
        IoWriteErrorLogEntry(packet);
      },
      "error log entry: string 0 runs past the end of the 52-byte entry");
}

}  // namespace
