/*
 * Drives Win32 file and device calls from a test program against a scripted driver and checks both
 * ends: the requests the driver receives, and the result, last error, byte count and buffer
 * contents the caller gets back. A test installs handlers by major function, opens the device,
 * issues a call and compares the outcome. Handlers either complete the request at once or park it,
 * in which case the test later completes it from a driver thread or cancels it. Handlers must be
 * installed before the call that triggers them, and buffers, events and OVERLAPPED structures must
 * outlive the requests that use them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ntctl/clock.h"
#include "testsupport/bounded_wait.h"
#include "testsupport/client_program.h"
#include "testsupport/death_tests.h"
#include "testsupport/row_name.h"
#include "testsupport/scripted_driver.h"
#include "testsupport/system_thread.h"
#include "testsupport/virtual_clock.h"
#include "win32_test_support.h"

namespace {

using testsupport::ScriptedDriver;
using win32test::OpenScripted;
using win32test::ParkedRequests;

// A program holding one device of the scripted driver open.
class DeviceIoTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::UseFreshProcessForDeathTests(); }

  // Buffers come from the program's heap, as the I/O manager wants user
  // buffers in the program's arena.
  BYTE* Buffer(SIZE_T bytes) {
    // Zeroed memory matters to the checks: a byte that is still 0 after a call shows that nothing
    // was copied there.
    auto* buffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
    buffers.push_back(buffer);
    return buffer;
  }

  // Runs before the fixture's members are destroyed, so the program whose heap holds the buffers
  // still exists here.
  void TearDown() override {
    for (BYTE* buffer : buffers) HeapFree(GetProcessHeap(), 0, buffer);
  }

  // Members are destroyed in reverse order, so the program ends while the driver is still there to
  // receive whatever requests that causes.
  ScriptedDriver driver;
  testsupport::ClientProgram program{"devio"};
  ParkedRequests parked;
  std::vector<BYTE*> buffers;
};

// No handler is installed, so the scripted driver's default handling answers the requests. With
// nothing pending, closing the one handle produces CLEANUP and then CLOSE straight away.
TEST_F(DeviceIoTest, OpensDeviceThroughDosNameWithUserModeCreate) {
  HANDLE device = OpenScripted(0);
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  // Has to be an assertion that ends the test, because the next lines index the first arrival.
  ASSERT_EQ(driver.Arrivals().size(), 1u);
  EXPECT_EQ(driver.Arrivals()[0].major, IRP_MJ_CREATE);
  EXPECT_EQ(driver.Arrivals()[0].mode, UserMode);
  EXPECT_TRUE(CloseHandle(device));
  EXPECT_EQ(driver.Majors(), (std::vector<UCHAR>{IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE}));
}

TEST_F(DeviceIoTest, MissingDeviceGivesFileNotFound) {
  EXPECT_EQ(CreateFileA("\\\\.\\Nowhere", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(DeviceIoTest, FailingCreateStatusIsMappedToTheLastError) {
  // Installed before the open, since CREATE is sent from inside it. The failing status must reach
  // the caller as an invalid handle plus a mapped last error.
  driver.On(IRP_MJ_CREATE, [](PDEVICE_OBJECT, PIRP irp) { return testsupport::CompleteRequest(irp, STATUS_DEVICE_BUSY, 0); });
  EXPECT_EQ(OpenScripted(0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
}

// Stands outside the fixture because the fixture's driver is built with default arguments, while
// this one needs the exclusive flag set to TRUE.
TEST(DeviceOpenTest, ExclusiveDeviceRefusesSecondOpenWithAccessDenied) {
  ScriptedDriver driver(DO_BUFFERED_IO, TRUE);
  testsupport::ClientProgram program("exclusive");
  HANDLE first = OpenScripted(0);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // The first handle is still open here, which is what makes this second open fail.
  EXPECT_EQ(OpenScripted(0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseHandle(first));
}

TEST_F(DeviceIoTest, BufferedDeviceControlHandsInputToDriverAndOutputBack) {
  driver.On(IRP_MJ_DEVICE_CONTROL, [](PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // In buffered I/O one system buffer serves both directions and is as large as the longer of
    // the two, here 64 bytes, so writing 8 bytes over a 4-byte input stays inside it.
    auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
    EXPECT_EQ(stack->Parameters.DeviceIoControl.IoControlCode, 0x80012004u);
    EXPECT_EQ(stack->Parameters.DeviceIoControl.InputBufferLength, 4u);
    // The answer is written over the input, as the system's drivers do.
    for (int i = 0; i < 8; ++i) buffer[i] = static_cast<UCHAR>(buffer[i % 4] + 1);
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 8);
  });
  HANDLE device = OpenScripted(0);
  BYTE* in = Buffer(4);
  BYTE* out = Buffer(64);
  for (BYTE i = 0; i < 4; ++i) in[i] = static_cast<BYTE>(0x10 * (i + 1));
  // A value the driver never reports, so a count that the call failed to write would show up.
  // Other tests here use 99 the same way.
  DWORD returned = 99;
  ASSERT_TRUE(DeviceIoControl(device, 0x80012004, in, 4, out, 64, &returned, nullptr)) << GetLastError();
  EXPECT_EQ(returned, 8u);
  // The input is 10 20 30 40 in hex. The first four steps add 1 in place, giving 11 21 31 41, and
  // the next four read those new values and add 1 again, giving 12 22 32 42. The ninth byte stays
  // 0 because the driver reported 8 bytes, although the caller offered room for 64.
  EXPECT_EQ(std::vector<BYTE>(out, out + 9), (std::vector<BYTE>{0x11, 0x21, 0x31, 0x41, 0x12, 0x22, 0x32, 0x42, 0}));
  CloseHandle(device);
}

// What the caller of DeviceIoControl sees for each status a driver
// completes with after writing 4 output bytes.
struct StatusCase {
  const char* name;
  NTSTATUS status;
  BOOL result;
  DWORD error;  // the last error when the call fails
  // The count expected in the caller's variable, which differs from the driver's 4 when the status
  // is an error.
  DWORD bytes;
  bool outputCopied;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const StatusCase& row, std::ostream* out) { *out << row.name; }

// Adds a table row to the device fixture, so every row runs with its own driver, program and
// buffers.
class DeviceControlStatusTest : public DeviceIoTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(DeviceControlStatusTest, ReportsStatusAsWin32ResultErrorAndCount) {
  const StatusCase& expected = GetParam();
  driver.On(IRP_MJ_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
    std::memset(irp->AssociatedIrp.SystemBuffer, 0x5A, 4);
    // The driver reports 4 bytes whatever the status, so differences between rows come from how
    // the status is treated and not from the driver.
    return testsupport::CompleteRequest(irp, expected.status, 4);
  });
  HANDLE device = OpenScripted(0);
  BYTE* out = Buffer(4);
  DWORD returned = 99;
  // Clears what earlier calls left, so that a failure which sets no last error cannot pass by
  // accident.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(DeviceIoControl(device, 0x222444, nullptr, 0, out, 4, &returned, nullptr), expected.result)
      << "status 0x" << std::hex << expected.status;
  if (!expected.result) {
    EXPECT_EQ(GetLastError(), expected.error) << "status 0x" << std::hex << expected.status;
  }
  EXPECT_EQ(returned, expected.bytes) << "status 0x" << std::hex << expected.status;
  // The buffer began zeroed and the driver wrote 0x5A, so the first byte tells whether the output
  // was copied back.
  EXPECT_EQ(out[0], expected.outputCopied ? 0x5A : 0) << "status 0x" << std::hex << expected.status;
  CloseHandle(device);
}

// The top two bits of an NTSTATUS hold its severity, which decides the group a row belongs to:
// STATUS_TIMEOUT is 0x00000102 (success), STATUS_BUFFER_OVERFLOW is 0x80000005 (warning) and
// STATUS_UNSUCCESSFUL is 0xC0000001 (error). The error column of the succeeding rows is not
// compared.
INSTANTIATE_TEST_SUITE_P(
    DriverStatuses, DeviceControlStatusTest,
    ::testing::Values(
        StatusCase{"STATUS_SUCCESS", STATUS_SUCCESS, TRUE, 0, 4, true},
        // Success severity: the call succeeds.
        StatusCase{"STATUS_TIMEOUT", STATUS_TIMEOUT, TRUE, 0, 4, true},
        // Warnings copy and count, but fail the call.
        StatusCase{"STATUS_BUFFER_OVERFLOW", STATUS_BUFFER_OVERFLOW, FALSE, ERROR_MORE_DATA, 4, true},
        StatusCase{"STATUS_DEVICE_BUSY", STATUS_DEVICE_BUSY, FALSE, ERROR_BUSY, 4, true},
        // Errors copy nothing and report no bytes.
        StatusCase{"STATUS_UNSUCCESSFUL", STATUS_UNSUCCESSFUL, FALSE, ERROR_GEN_FAILURE, 0, false},
        StatusCase{"STATUS_INVALID_HANDLE", STATUS_INVALID_HANDLE, FALSE, ERROR_INVALID_HANDLE, 0, false},
        StatusCase{"STATUS_INVALID_PARAMETER", STATUS_INVALID_PARAMETER, FALSE, ERROR_INVALID_PARAMETER, 0, false},
        StatusCase{"STATUS_INVALID_DEVICE_REQUEST", STATUS_INVALID_DEVICE_REQUEST, FALSE, ERROR_INVALID_FUNCTION, 0,
                   false},
        StatusCase{"STATUS_NO_MEMORY", STATUS_NO_MEMORY, FALSE, ERROR_NOT_ENOUGH_MEMORY, 0, false},
        StatusCase{"STATUS_INSUFFICIENT_RESOURCES", STATUS_INSUFFICIENT_RESOURCES, FALSE, ERROR_NOT_ENOUGH_MEMORY, 0,
                   false},
        StatusCase{"STATUS_BUFFER_TOO_SMALL", STATUS_BUFFER_TOO_SMALL, FALSE, ERROR_INSUFFICIENT_BUFFER, 0, false},
        StatusCase{"STATUS_DATA_OVERRUN", STATUS_DATA_OVERRUN, FALSE, ERROR_IO_DEVICE, 0, false},
        StatusCase{"STATUS_NOT_SUPPORTED", STATUS_NOT_SUPPORTED, FALSE, ERROR_NOT_SUPPORTED, 0, false},
        StatusCase{"STATUS_NETWORK_BUSY", STATUS_NETWORK_BUSY, FALSE, ERROR_NETWORK_BUSY, 0, false},
        StatusCase{"STATUS_TOO_MANY_COMMANDS", STATUS_TOO_MANY_COMMANDS, FALSE, ERROR_TOO_MANY_CMDS, 0, false},
        StatusCase{"STATUS_TOO_MANY_SESSIONS", STATUS_TOO_MANY_SESSIONS, FALSE, ERROR_TOO_MANY_SESS, 0, false},
        StatusCase{"STATUS_SERVER_DISABLED", STATUS_SERVER_DISABLED, FALSE, ERROR_SERVER_DISABLED, 0, false},
        StatusCase{"STATUS_SERVER_NOT_DISABLED", STATUS_SERVER_NOT_DISABLED, FALSE, ERROR_SERVER_NOT_DISABLED, 0,
                   false},
        StatusCase{"STATUS_CANCELLED", STATUS_CANCELLED, FALSE, ERROR_OPERATION_ABORTED, 0, false}),
    testsupport::RowName());

TEST_F(DeviceIoTest, OverlappedReadPendsUntilDriverThreadCompletesIt) {
  driver.On(IRP_MJ_READ, ParkedRequests::Park);
  HANDLE device = OpenScripted(FILE_FLAG_OVERLAPPED);
  // Manual reset, so the event stays set after GetOverlappedResult has looked at it and can be
  // checked again at the end. An auto-reset event could have been consumed by then.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BYTE* buffer = Buffer(2070);
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  DWORD bytes = 99;

  // FALSE together with ERROR_IO_PENDING means that the read was started, not that it failed.
  EXPECT_FALSE(ReadFile(device, buffer, 2070, &bytes, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(HasOverlappedIoCompleted(&overlapped));
  // The last argument FALSE asks without waiting, so an unfinished request is reported as
  // ERROR_IO_INCOMPLETE.
  EXPECT_FALSE(GetOverlappedResult(device, &overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "event set before completion";

  parked.CompleteFromDriverThread(STATUS_SUCCESS, 22);
  EXPECT_TRUE(HasOverlappedIoCompleted(&overlapped));
  ASSERT_TRUE(GetOverlappedResult(device, &overlapped, &bytes, TRUE)) << GetLastError();
  EXPECT_EQ(bytes, 22u);
  // With a count of 22, index 21 is the last byte that carries the 0xA5 fill and index 22 must
  // still hold the zero from the heap.
  EXPECT_EQ(buffer[21], 0xA5);
  EXPECT_EQ(buffer[22], 0x00) << "bytes past the count were copied back";
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(event);
  CloseHandle(device);
}

TEST_F(DeviceIoTest, GetOverlappedResultWaitsOnAutoResetEventForCompletion) {
  // On the virtual clock the waiter is known to be blocked before the driver
  // completes; a request already complete when it asks is not waited for.
  testsupport::UseVirtualClock();
  driver.On(IRP_MJ_DEVICE_CONTROL, ParkedRequests::Park);
  HANDLE device = OpenScripted(FILE_FLAG_OVERLAPPED);
  // Auto reset, unlike the other tests: a wait that succeeds on this event also clears it, and the
  // final check relies on that.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  BYTE* out = Buffer(64);
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ASSERT_FALSE(DeviceIoControl(device, 0x80012008, nullptr, 0, out, 64, nullptr, &overlapped));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

  // The waiting call runs on a program thread while the driver completes.
  struct Waiter {
    // Carries the arguments to the thread and the byte count back. It lives on this test's stack,
    // so the thread has to finish before the test returns.
    HANDLE device;
    OVERLAPPED* overlapped;
    DWORD bytes = 0;
  } waiter{device, &overlapped};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID context) -> DWORD {
        auto* w = static_cast<Waiter*>(context);
        // The BOOL result becomes the thread's exit code, where 1 means success, because the
        // assertions are made on the test's own thread.
        return GetOverlappedResult(w->device, w->overlapped, &w->bytes, TRUE) ? 1 : 0;
      },
      &waiter, 0, nullptr);
  // Lets the new thread run until it blocks inside GetOverlappedResult. Completing the request
  // before that would leave the waiting path untested.
  ntctl::RunUntilIdle();
  parked.CompleteFromDriverThread(STATUS_SUCCESS, 64);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 1u) << "GetOverlappedResult failed";
  EXPECT_EQ(waiter.bytes, 64u);
  // Timing out here shows that the waiter really waited on the event, since its wait reset it.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the auto-reset event was consumed";
  CloseHandle(thread);
  CloseHandle(event);
  CloseHandle(device);
  // Undoes the switch to the virtual clock made at the top, so that later tests run on real time.
  testsupport::UseRealClock();
}

TEST_F(DeviceIoTest, OverlappedRequestCompletedAtOnceReturnsTrueAndSetsEvent) {
  HANDLE device = OpenScripted(FILE_FLAG_OVERLAPPED);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BYTE* data = Buffer(16);
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  driver.On(IRP_MJ_WRITE, [](PDEVICE_OBJECT, PIRP irp) {
    // Reports the full requested length, 16 here, and completes before the dispatch routine
    // returns, so the call never becomes pending.
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length);
  });
  DWORD written = 0;
  // An overlapped call that finishes at once returns TRUE and fills in the count directly, yet it
  // must still mark the OVERLAPPED complete and set its event.
  EXPECT_TRUE(WriteFile(device, data, 16, &written, &overlapped)) << GetLastError();
  EXPECT_EQ(written, 16u);
  EXPECT_TRUE(HasOverlappedIoCompleted(&overlapped));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(event);
  CloseHandle(device);
}

TEST_F(DeviceIoTest, CancelIoCompletesPendingReadWithOperationAborted) {
  driver.On(IRP_MJ_READ, ParkedRequests::Park);
  HANDLE device = OpenScripted(FILE_FLAG_OVERLAPPED);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BYTE* buffer = Buffer(32);
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ASSERT_FALSE(ReadFile(device, buffer, 32, nullptr, &overlapped));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

  // CancelIo reaches requests issued by the calling thread, so it is called on the same thread
  // that started the read.
  EXPECT_TRUE(CancelIo(device));
  // The cancelled request must have left the parked list; otherwise it could be completed a second
  // time.
  EXPECT_FALSE(parked.HasParked());
  DWORD bytes = 99;
  EXPECT_FALSE(GetOverlappedResult(device, &overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // The count is overwritten with 0 even though the call fails.
  EXPECT_EQ(bytes, 0u);
  CloseHandle(event);
  CloseHandle(device);
}

TEST_F(DeviceIoTest, SynchronousHandleBlocksUntilDriverThreadCompletes) {
  // The driver parks the read and a driver thread completes it while the
  // program's thread waits inside ReadFile.
  driver.On(IRP_MJ_READ, [this](PDEVICE_OBJECT device, PIRP irp) {
    // Park's status is kept and returned although the read has been completed by then: a dispatch
    // routine that left its request pending must report that, and the request may no longer be
    // touched once it is complete.
    NTSTATUS status = ParkedRequests::Park(device, irp);
    testsupport::Join(testsupport::StartSystemThread([this] { parked.CompleteFromDriverThread(STATUS_SUCCESS, 10); }));
    return status;
  });
  // Reports 3 of the 10 bytes, to show that a synchronous caller receives the driver's count and
  // not the length it asked for.
  driver.On(IRP_MJ_WRITE, [](PDEVICE_OBJECT, PIRP irp) { return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 3); });
  HANDLE device = OpenScripted(0);
  BYTE* buffer = Buffer(10);
  DWORD bytes = 0;
  ASSERT_TRUE(ReadFile(device, buffer, 10, &bytes, nullptr)) << GetLastError();
  EXPECT_EQ(bytes, 10u);
  EXPECT_EQ(buffer[9], 0xA5);
  EXPECT_TRUE(WriteFile(device, buffer, 10, &bytes, nullptr)) << GetLastError();
  EXPECT_EQ(bytes, 3u);
  CloseHandle(device);
}

TEST_F(DeviceIoTest, CloseSendsCleanupAtOnceAndCloseAfterPendingRequestCompletes) {
  // Set by the CLOSE handler, because CLOSE may arrive on another thread some time after the read
  // completes.
  KEVENT closed;
  KeInitializeEvent(&closed, NotificationEvent, FALSE);
  driver.On(IRP_MJ_READ, ParkedRequests::Park);
  driver.On(IRP_MJ_CLEANUP, [](PDEVICE_OBJECT, PIRP irp) { return testsupport::CompleteRequest(irp, STATUS_UNSUCCESSFUL, 0); });
  driver.On(IRP_MJ_CLOSE, [&closed](PDEVICE_OBJECT, PIRP irp) {
    KeSetEvent(&closed, IO_NO_INCREMENT, FALSE);
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 0);
  });
  HANDLE device = OpenScripted(FILE_FLAG_OVERLAPPED);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BYTE* buffer = Buffer(8);
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ASSERT_FALSE(ReadFile(device, buffer, 8, nullptr, &overlapped));

  EXPECT_TRUE(CloseHandle(device)) << "a failing CLEANUP does not fail the close";
  // CLEANUP follows the closing of the last handle, but CLOSE waits until nothing refers to the
  // file object any more, and the parked read still does.
  EXPECT_EQ(driver.Majors(), (std::vector<UCHAR>{IRP_MJ_CREATE, IRP_MJ_READ, IRP_MJ_CLEANUP}));
  parked.CompleteFromDriverThread(STATUS_SUCCESS, 8);
  // Wait first and only then look at the list of requests, as CLOSE need not have arrived when the
  // completing call returns.
  EXPECT_TRUE(testsupport::WaitFor(&closed)) << "no CLOSE after the last request completed";
  EXPECT_EQ(driver.Majors().back(), IRP_MJ_CLOSE);
  // The read's completion signals this event, so it is closed after that and not together with the
  // device.
  CloseHandle(event);
}

TEST_F(DeviceIoTest, ClosingBadHandleFailsWithInvalidHandle) {
  // A value that no call in this test returned as a handle. Both CloseHandle and DeviceIoControl
  // must reject it with the same error.
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x7FF0)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeviceIoControl(reinterpret_cast<HANDLE>(0x7FF0), 0x222444, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DeviceIoTest, OverlappedHandleWithoutOverlappedStopsWhenRequestPends) {
  // Parking makes the request pend, which is the condition for the stop. A request completed at
  // once would not get there.
  driver.On(IRP_MJ_DEVICE_CONTROL, ParkedRequests::Park);
  HANDLE device = OpenScripted(FILE_FLAG_OVERLAPPED);
  DWORD bytes = 0;
  // With neither an OVERLAPPED nor a synchronous handle there is nowhere to report a later
  // completion, so the process is expected to end with a message that matches this pattern.
  EXPECT_DEATH(DeviceIoControl(device, 0x88882044, nullptr, 0, nullptr, 0, &bytes, nullptr),
               "without an OVERLAPPED.*pending");
}

}  // namespace
