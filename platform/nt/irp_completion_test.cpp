/*
 * Tests how a request is completed: what reaches a user or a kernel caller, which buffers the
 * driver sees, the order of completion routines, the trace record and the misuse that stops the
 * process. A test scripts a driver's answer for a major function, then sends a request through a
 * file opened by a client program or as an IRP of its own. Handlers finish the IRP before they
 * return and leave what they saw in locals or statics, so the test can check those as soon as the
 * call is back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ntctl/io_trace.h"
#include "ntctl/pool.h"
#include "testsupport/client_program.h"
#include "testsupport/death_tests.h"
#include "testsupport/row_name.h"
#include "testsupport/scripted_driver.h"

namespace {

constexpr ULONG IOCTL_FILL = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x810, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_NEITHER = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x811, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG kDriverWrites = 8;
// Fewer bytes are reported than written, so that copying the whole buffer would show: bytes 6 and
// 7 must keep the caller's fill even on success.
constexpr ULONG kDriverReports = 6;

// The driver writes 8 bytes of 0x11 over the system buffer, reports 6 of
// them and completes with the status under test.
struct CopyBackCase {
  const char* label;
  NTSTATUS status;
  // Expected result, which follows the severity in the top two bits of the status.
  // STATUS_BUFFER_OVERFLOW (0x80000005) is a warning and still copies; STATUS_BUFFER_TOO_SMALL
  // (0xC0000023) is an error and does not.
  bool copied;
};
void PrintTo(const CopyBackCase& row, std::ostream* out) { *out << row.label; }

class CopyBackTest : public ::testing::TestWithParam<CopyBackCase> {
 protected:
  void SetUp() override {
    // The lambda needs no capture because GetParam() is static; it reads the row of the running
    // test when the request arrives.
    driver.On(IRP_MJ_DEVICE_CONTROL, [](PDEVICE_OBJECT, PIRP irp) {
      std::memset(irp->AssociatedIrp.SystemBuffer, 0x11, kDriverWrites);
      return testsupport::CompleteRequest(irp, GetParam().status, kDriverReports);
    });
  }
  testsupport::ScriptedDriver driver;
};

// The user path hides the driver's count on an error: the status arrives, but Information is 0
// although the driver reported 6.
TEST_P(CopyBackTest, UserCallerGetsOutputUnlessTheStatusIsAnError) {
  testsupport::ClientProgram client("copy back");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", true, &file), STATUS_SUCCESS);
  auto output = client.Allocate(kDriverWrites);
  // A fill the driver never writes tells untouched bytes from copied ones.
  std::memset(output, 0xEE, kDriverWrites);
  IO_STATUS_BLOCK iosb{};
  EXPECT_EQ(NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &iosb, IOCTL_FILL, nullptr, 0, output,
                                  kDriverWrites),
            GetParam().status)
      << "a warning is returned to the caller as it is";
  EXPECT_EQ(iosb.Status, GetParam().status);
  EXPECT_EQ(iosb.Information, GetParam().copied ? kDriverReports : 0u);
  for (ULONG i = 0; i < kDriverWrites; ++i) {
    // The condition is the whole of copied && i < 6. For a success or warning, bytes 0 to 5 are
    // 0x11 and bytes 6 and 7 stay 0xEE; for an error all eight stay 0xEE.
    UCHAR expected = GetParam().copied && i < kDriverReports ? 0x11 : 0xEE;
    EXPECT_EQ(output[i], expected) << "output byte " << i;
  }
  NtClose(file);
}

// Unlike the user caller above, a kernel caller gets Information = 6 even with an error status, so
// the count alone does not say that output was delivered.
TEST_P(CopyBackTest, KernelCallerSeesTheCountButNoOutputOnError) {
  UCHAR output[kDriverWrites];
  std::memset(output, 0xEE, sizeof output);
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  // The FALSE asks for IRP_MJ_DEVICE_CONTROL rather than the internal variant, which is the major
  // function SetUp scripted. The I/O manager frees an IRP built this way when it completes, so the
  // test must not touch or free it after IoCallDriver.
  PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_FILL, driver.Device(), nullptr, 0, output, sizeof output, FALSE,
                                           &done, &iosb);
  ASSERT_NE(irp, nullptr);
  EXPECT_EQ(IoCallDriver(driver.Device(), irp), GetParam().status);
  // The state is read without waiting: the handler completes the IRP inside IoCallDriver, so the
  // event must already be set here.
  EXPECT_TRUE(KeReadStateEvent(&done)) << "the event is set on every completion";
  EXPECT_EQ(iosb.Status, GetParam().status);
  EXPECT_EQ(iosb.Information, kDriverReports);
  EXPECT_EQ(output[0], GetParam().copied ? 0x11 : 0xEE);
}

// The rows cover the four NTSTATUS severities, with two warnings and two errors. Labels become
// test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CopyBackTest,
    ::testing::Values(CopyBackCase{"Success", STATUS_SUCCESS, true},
                      CopyBackCase{"Information", STATUS_FATAL_APP_EXIT, true},
                      CopyBackCase{"BufferOverflowWarning", STATUS_BUFFER_OVERFLOW, true},
                      CopyBackCase{"DeviceBusyWarning", STATUS_DEVICE_BUSY, true},
                      CopyBackCase{"BufferTooSmallError", STATUS_BUFFER_TOO_SMALL, false},
                      CopyBackCase{"UnsuccessfulError", STATUS_UNSUCCESSFUL, false}),
    testsupport::NameFrom(&CopyBackCase::label));

// Input is 5 bytes and output 3, so a buffer sized by the output alone would give 3, and separate
// buffers would give 8.
TEST(BufferedRequest, OneSystemBufferOfTheLargerLengthHoldsTheInput) {
  testsupport::ScriptedDriver driver;
  const ULONG systemTag = MakePoolTag("IoBf");
  // Only the difference from this starting value counts, so allocations left under the same tag by
  // earlier tests do no harm.
  std::size_t before = ntctl::PoolBytesOutstanding(systemTag);
  std::size_t during = 0;
  PVOID type3 = nullptr;
  std::string input;
  driver.On(IRP_MJ_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
    // Measured inside the handler, while the request still owns its buffer; after the call returns
    // it is gone.
    during = ntctl::PoolBytesOutstanding(systemTag) - before;
    type3 = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.Type3InputBuffer;
    // The length is given because the five bytes carry no terminator.
    input.assign(static_cast<char*>(irp->AssociatedIrp.SystemBuffer), 5);
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 0);
  });
  testsupport::ClientProgram client("buffered");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", true, &file), STATUS_SUCCESS);
  auto in = client.Allocate<char>(5);
  std::memcpy(in, "hello", 5);
  auto out = client.Allocate(3);
  IO_STATUS_BLOCK iosb{};
  ASSERT_EQ(NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &iosb, IOCTL_FILL, in, 5, out, 3), STATUS_SUCCESS);
  EXPECT_EQ(during, 5u) << "one buffer of max(in, out) bytes";
  EXPECT_EQ(input, "hello");
  EXPECT_EQ(type3, in) << "Type3InputBuffer is set for buffered codes too";
  EXPECT_EQ(ntctl::PoolBytesOutstanding(systemTag), before) << "the buffer is freed at completion";
  NtClose(file);
}

TEST(BufferedRequest, NeitherMethodPassesTheCallersPointers) {
  testsupport::ScriptedDriver driver;
  PVOID seenInput = nullptr;
  PVOID seenOutput = nullptr;
  // Starts as a non-null value, so the null expected below can come only from the handler having
  // run.
  PVOID seenSystem = reinterpret_cast<PVOID>(1);
  driver.On(IRP_MJ_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
    seenInput = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.Type3InputBuffer;
    seenOutput = irp->UserBuffer;
    seenSystem = irp->AssociatedIrp.SystemBuffer;
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 0);
  });
  testsupport::ClientProgram client("neither");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", true, &file), STATUS_SUCCESS);
  auto in = client.Allocate(4);
  auto out = client.Allocate(4);
  IO_STATUS_BLOCK iosb{};
  // Both lengths are 4, so the missing system buffer is due to the transfer method and not to an
  // empty request.
  ASSERT_EQ(NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &iosb, IOCTL_NEITHER, in, 4, out, 4),
            STATUS_SUCCESS);
  EXPECT_EQ(seenInput, in);
  EXPECT_EQ(seenOutput, out);
  EXPECT_EQ(seenSystem, nullptr);
  NtClose(file);
}

// Completing with an error shows that the zero-length read still goes to the driver:
// STATUS_UNSUCCESSFUL can only be the handler's answer, not a shortcut that returns success.
TEST(BufferedRequest, ZeroLengthReadHasNoSystemBuffer) {
  testsupport::ScriptedDriver driver;
  PVOID seen = reinterpret_cast<PVOID>(1);
  driver.On(IRP_MJ_READ, [&](PDEVICE_OBJECT, PIRP irp) {
    seen = irp->AssociatedIrp.SystemBuffer;
    return testsupport::CompleteRequest(irp, STATUS_UNSUCCESSFUL, 0);
  });
  testsupport::ClientProgram client("empty read");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", true, &file), STATUS_SUCCESS);
  IO_STATUS_BLOCK iosb{};
  auto buffer = client.Allocate(1);
  EXPECT_EQ(NtReadFile(file, nullptr, nullptr, nullptr, &iosb, buffer, 0, nullptr, nullptr), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(seen, nullptr);
  NtClose(file);
}

TEST(BufferedRequest, UserBufferOutsideTheCallersHeapIsRefused) {
  testsupport::ScriptedDriver driver;
  testsupport::ClientProgram client("bad pointer");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", true, &file), STATUS_SUCCESS);
  // Pool memory is valid to the kernel but lies outside the client's heap, so the refusal rests on
  // whose memory it is, not on whether it can be read.
  PVOID kernelBuffer = ExAllocatePoolWithTag(NonPagedPool, 8, MakePoolTag("Test"));
  IO_STATUS_BLOCK iosb{};
  EXPECT_EQ(NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &iosb, IOCTL_FILL, nullptr, 0, kernelBuffer, 8),
            STATUS_ACCESS_VIOLATION);
  // Opening the file sent the one IRP_MJ_CREATE; a second entry would mean the buffer was checked
  // too late.
  EXPECT_EQ(driver.Majors(), std::vector<UCHAR>{IRP_MJ_CREATE}) << "the request never reached the driver";
  ExFreePoolWithTag(kernelBuffer, MakePoolTag("Test"));
  NtClose(file);
}

// Completion routines run innermost first; each gets the device of the
// driver that set it (none for the IRP's builder).
TEST(CompletionRoutine, RunInnermostFirstAndMoreProcessingStops) {
  testsupport::ScriptedDriver driver;
  // Completion routines are plain function pointers, so their lambdas cannot capture and must
  // record into a static. It is cleared first because a repeated run in the same process would
  // find the old entries.
  static std::vector<std::pair<int, PDEVICE_OBJECT>> calls;
  calls.clear();
  driver.On(IRP_MJ_READ, [](PDEVICE_OBJECT device, PIRP irp) -> NTSTATUS {
    // One handler plays both levels. CurrentLocation starts at 3 in an IRP with two locations and
    // IoCallDriver lowers it, so the first entry sees 2 and passes the request on, and the second
    // sees 1 and completes it.
    if (irp->CurrentLocation == 2) {
      // The upper level passes the request down with a routine of its own.
      IoCopyCurrentIrpStackLocationToNext(irp);
      // Must follow the copy, which clears the next location's control flags and would drop a
      // routine set earlier.
      IoSetCompletionRoutine(
          irp,
          [](PDEVICE_OBJECT routineDevice, PIRP, PVOID) -> NTSTATUS {
            calls.push_back({1, routineDevice});
            // Any status but STATUS_MORE_PROCESSING_REQUIRED lets completion go on to the outer
            // routine.
            return STATUS_SUCCESS;
          },
          nullptr, TRUE, TRUE, TRUE);
      return IoCallDriver(device, irp);
    }
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 0, 3);
  });
  PIRP irp = IoAllocateIrp(2, FALSE);
  ASSERT_NE(irp, nullptr);
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = IRP_MJ_READ;
  IoSetCompletionRoutine(
      irp,
      [](PDEVICE_OBJECT routineDevice, PIRP, PVOID) -> NTSTATUS {
        calls.push_back({2, routineDevice});
        // Stops completion here and leaves the IRP with the test, which is why its status can be
        // read and IoFreeIrp called below.
        return STATUS_MORE_PROCESSING_REQUIRED;
      },
      nullptr, TRUE, TRUE, TRUE);
  EXPECT_EQ(IoCallDriver(driver.Device(), irp), STATUS_SUCCESS);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_pair(1, driver.Device()));
  EXPECT_EQ(calls[1], std::make_pair(2, PDEVICE_OBJECT{nullptr}));
  EXPECT_EQ(irp->IoStatus.Status, STATUS_SUCCESS) << "the IRP is still the caller's to read";
  IoFreeIrp(irp);
}

TEST(CompletionRoutine, OnErrorOnlyRoutineSkipsSuccess) {
  testsupport::ScriptedDriver driver;
  static int calls;
  calls = 0;
  PIRP irp = IoAllocateIrp(1, FALSE);
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_WRITE;
  // The three flags select success, error and cancel, so only an error would call this routine.
  // With it skipped nothing holds the IRP back from finishing, and the test does not use it again.
  IoSetCompletionRoutine(
      irp,
      [](PDEVICE_OBJECT, PIRP, PVOID) -> NTSTATUS {
        ++calls;
        return STATUS_SUCCESS;
      },
      nullptr, FALSE, TRUE, FALSE);
  EXPECT_EQ(IoCallDriver(driver.Device(), irp), STATUS_SUCCESS);
  EXPECT_EQ(calls, 0);
}

TEST(IoTrace, RecordsEachCompletion) {
  testsupport::ScriptedDriver driver;
  driver.On(IRP_MJ_DEVICE_CONTROL, [](PDEVICE_OBJECT, PIRP irp) {
    // The last argument is the priority boost, which the trace must show as 2.
    return testsupport::CompleteRequest(irp, STATUS_DEVICE_BUSY, 0, 2);
  });
  testsupport::ClientProgram client("traced");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", true, &file), STATUS_SUCCESS);
  // Cleared after the open, whose own completion would otherwise add a record and break the count
  // of one.
  ntctl::ClearIoTrace();
  IO_STATUS_BLOCK iosb{};
  NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &iosb, IOCTL_NEITHER, nullptr, 0, nullptr, 0);
  std::vector<ntctl::IoTraceRecord> trace = ntctl::IoTrace();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].DeviceObject, driver.Device());
  EXPECT_EQ(trace[0].MajorFunction, IRP_MJ_DEVICE_CONTROL);
  EXPECT_EQ(trace[0].IoControlCode, IOCTL_NEITHER);
  EXPECT_EQ(trace[0].RequestorMode, UserMode);
  EXPECT_EQ(trace[0].Status, STATUS_DEVICE_BUSY);
  EXPECT_EQ(trace[0].PriorityBoost, 2);
  // The handler completes the request on the thread that sent it, so the current thread is the
  // expected one.
  EXPECT_EQ(trace[0].CompletingThread, PsGetCurrentThread());
  NtClose(file);
}

// The statements under EXPECT_DEATH run in a child process, so their drivers and IRPs leave
// nothing behind in the test process. SetUp picks the way that child is started and so must run
// before the test body.
class CompletionDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::UseFreshProcessForDeathTests(); }
};

// A handler that returns STATUS_PENDING must first mark the IRP, since the mark tells completion
// that the caller was promised a later answer.
TEST_F(CompletionDeathTest, PendingWithoutMarkStops) {
  EXPECT_DEATH(
      {
        testsupport::ScriptedDriver driver;
        driver.On(IRP_MJ_READ, [](PDEVICE_OBJECT, PIRP) -> NTSTATUS { return STATUS_PENDING; });
        PIRP irp = IoAllocateIrp(1, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
        IoCallDriver(driver.Device(), irp);
      },
      "returned STATUS_PENDING without IoMarkIrpPending");
}

TEST_F(CompletionDeathTest, CompletingWithCancelRoutineSetStops) {
  EXPECT_DEATH(
      {
        testsupport::ScriptedDriver driver;
        driver.On(IRP_MJ_READ, [](PDEVICE_OBJECT, PIRP irp) -> NTSTATUS {
          // Left set on purpose: a driver must take its cancel routine back before completing, or
          // a cancel could still run on a finished IRP. The expected text matches the IRP's
          // address by pattern, as it differs between runs.
          IoSetCancelRoutine(irp, [](PDEVICE_OBJECT, PIRP) {});
          return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 0);
        });
        PIRP irp = IoAllocateIrp(1, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
        IoCallDriver(driver.Device(), irp);
      },
      "IoCompleteRequest on IRP 0x[0-9a-f]+ of \\\\Device\\\\Scripted with its cancel routine still set");
}

TEST_F(CompletionDeathTest, RunningOutOfStackLocationsStops) {
  EXPECT_DEATH(
      {
        testsupport::ScriptedDriver driver;
        driver.On(IRP_MJ_READ, [](PDEVICE_OBJECT device, PIRP irp) -> NTSTATUS {
          IoCopyCurrentIrpStackLocationToNext(irp);
          // The IRP has one location and the test's own IoCallDriver used it, so this second call
          // has none to move to.
          return IoCallDriver(device, irp);
        });
        PIRP irp = IoAllocateIrp(1, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
        IoCallDriver(driver.Device(), irp);
      },
      "IoCallDriver to \\\\Device\\\\Scripted: the IRP has no stack location left");
}

}  // namespace
