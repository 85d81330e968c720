/*
 * Exercises the race for an IRP's cancel routine: the canceller and the driver both take it with
 * an atomic exchange, and the one that gets it must complete the request. A scripted driver parks
 * reads through Parked, unless a test installs another handler; its static members record what the
 * cancel routine saw and are reset before each test. Tests cancel directly, by ending the issuing
 * thread or through NtCancelIoFile. The death tests break a rule on purpose and match the message
 * that stops the process.
 */
#include <gtest/gtest.h>

#include "nt/irql.h"
#include "ntctl/clock.h"
#include "testsupport/bounded_wait.h"
#include "testsupport/client_program.h"
#include "testsupport/death_tests.h"
#include "testsupport/scripted_driver.h"
#include "testsupport/virtual_clock.h"

namespace {

// A read the driver parks with a cancel routine that completes it.
struct Parked {
  static inline PIRP irp = nullptr;
  static inline BOOLEAN sawCancel = FALSE;
  // These two start at values the tests do not expect, so the checks fail if the routine did not
  // run.
  static inline KIRQL routineIrql = PASSIVE_LEVEL;
  static inline KIRQL cancelIrql = HIGH_LEVEL;

  static void Reset() {
    irp = nullptr;
    sawCancel = FALSE;
    routineIrql = PASSIVE_LEVEL;
    cancelIrql = HIGH_LEVEL;
  }

  // Enters with the cancel lock held and must release it with CancelIrql, or the thread stays at
  // DISPATCH_LEVEL. Everything needed from the IRP is read before completion, which may free it.
  static void Cancel(PDEVICE_OBJECT, PIRP cancelled) {
    sawCancel = cancelled->Cancel;
    routineIrql = KeGetCurrentIrql();
    cancelIrql = cancelled->CancelIrql;
    IoReleaseCancelSpinLock(cancelled->CancelIrql);
    irp = nullptr;
    testsupport::CompleteRequest(cancelled, STATUS_CANCELLED, 0);
  }

  static NTSTATUS Read(PDEVICE_OBJECT, PIRP read) {
    IoMarkIrpPending(read);
    irp = read;
    IoSetCancelRoutine(read, Cancel);
    // A cancel that came before the routine was set found none to call, so the driver has to look
    // at Cancel itself. The second exchange settles who completes: a non-null result gives the
    // request to the driver, null means the canceller has taken the routine and Cancel completes
    // it.
    if (read->Cancel && IoSetCancelRoutine(read, nullptr) != nullptr) {
      irp = nullptr;
      testsupport::CompleteRequest(read, STATUS_CANCELLED, 0);
    }
    // Returned even when the request was completed just above, since it was marked pending; the
    // IRP may be freed by now.
    return STATUS_PENDING;
  }
};

PIRP NewRead(PDEVICE_OBJECT device, PIO_STATUS_BLOCK iosb) {
  PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
  irp->UserIosb = iosb;
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
  return irp;
}

class CancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Parked::Reset();
    driver.On(IRP_MJ_READ, Parked::Read);
  }
  testsupport::ScriptedDriver driver;
};

TEST_F(CancelTest, CancelRoutineRunsUnderTheCancelLock) {
  IO_STATUS_BLOCK iosb{};
  ASSERT_EQ(IoCallDriver(driver.Device(), NewRead(driver.Device(), &iosb)), STATUS_PENDING);
  ASSERT_NE(Parked::irp, nullptr);
  EXPECT_TRUE(IoCancelIrp(Parked::irp));
  EXPECT_TRUE(Parked::sawCancel);
  EXPECT_EQ(Parked::routineIrql, DISPATCH_LEVEL) << "the cancel spin lock raises to DISPATCH_LEVEL";
  EXPECT_EQ(Parked::cancelIrql, PASSIVE_LEVEL) << "CancelIrql is the level to return to";
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  EXPECT_EQ(iosb.Status, STATUS_CANCELLED);
}

// IoCancelIrp returns FALSE but leaves Cancel set. Read then stores its routine, sees Cancel,
// takes the routine back and completes the read before returning STATUS_PENDING.
TEST_F(CancelTest, CancelBeforeTheDriverQueuesIsSeenByTheDriver) {
  IO_STATUS_BLOCK iosb{};
  PIRP irp = NewRead(driver.Device(), &iosb);
  EXPECT_FALSE(IoCancelIrp(irp)) << "no cancel routine yet";
  EXPECT_TRUE(irp->Cancel);
  EXPECT_EQ(IoCallDriver(driver.Device(), irp), STATUS_PENDING);
  EXPECT_EQ(iosb.Status, STATUS_CANCELLED);
  EXPECT_EQ(Parked::irp, nullptr);
}

TEST_F(CancelTest, WhoeverTakesTheRoutineFirstOwnsTheRequest) {
  IO_STATUS_BLOCK iosb{};
  ASSERT_EQ(IoCallDriver(driver.Device(), NewRead(driver.Device(), &iosb)), STATUS_PENDING);
  PIRP irp = Parked::irp;
  EXPECT_EQ(IoSetCancelRoutine(irp, nullptr), &Parked::Cancel) << "the driver takes it back";
  EXPECT_FALSE(IoCancelIrp(irp)) << "nothing left for the canceller";
  EXPECT_TRUE(irp->Cancel);
  // Cancel stays set, yet the driver, as owner, may still finish with success.
  testsupport::CompleteRequest(irp, STATUS_SUCCESS, 0);
  EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
}

TEST_F(CancelTest, EndingThreadCancelsItsPendingRequests) {
  testsupport::ClientProgram client("ending");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", false, &file), STATUS_SUCCESS);
  auto buffer = client.Allocate(4);
  static IO_STATUS_BLOCK iosb;
  iosb = {};
  static NTSTATUS issued;
  PETHREAD thread = ntctl::StartProgramThread(client.Process(), [file, buffer] {
    // Returns with the read still parked, so the thread ends with a request outstanding.
    issued = NtReadFile(file, nullptr, nullptr, nullptr, &iosb, buffer, 4, nullptr, nullptr);
  });
  ASSERT_TRUE(testsupport::WaitFor(thread)) << "the thread did not end";
  ObDereferenceObject(thread);
  EXPECT_EQ(issued, STATUS_PENDING);
  EXPECT_EQ(iosb.Status, STATUS_CANCELLED) << "the read ended with its thread";
  EXPECT_TRUE(Parked::sawCancel);
  NtClose(file);
}

TEST_F(CancelTest, CancelIoFileWaitsForTheCancelledRead) {
  testsupport::ClientProgram client("canceller");
  HANDLE file;
  ASSERT_EQ(client.Open(u"\\Device\\Scripted", false, &file), STATUS_SUCCESS);
  auto buffer = client.Allocate(4);
  IO_STATUS_BLOCK iosb{};
  ASSERT_EQ(NtReadFile(file, nullptr, nullptr, nullptr, &iosb, buffer, 4, nullptr, nullptr), STATUS_PENDING);
  IO_STATUS_BLOCK cancelIosb{};
  EXPECT_EQ(NtCancelIoFile(file, &cancelIosb), STATUS_SUCCESS);
  EXPECT_EQ(iosb.Status, STATUS_CANCELLED);
  NtClose(file);
}

class CancelDeathTest : public CancelTest {
 protected:
  void SetUp() override {
    testsupport::UseFreshProcessForDeathTests();
    // The override hides the base version, so it is called here to reset Parked and install the
    // read handler.
    CancelTest::SetUp();
  }
};

TEST_F(CancelDeathTest, CancelUnderTheCancelLockStops) {
  IO_STATUS_BLOCK iosb{};
  ASSERT_EQ(IoCallDriver(driver.Device(), NewRead(driver.Device(), &iosb)), STATUS_PENDING);
  EXPECT_DEATH(
      {
        KIRQL irql;
        IoAcquireCancelSpinLock(&irql);
        IoCancelIrp(Parked::irp);
      },
      "IoCancelIrp called while holding the cancel spin lock");
  // The death statement ran in a child process, so the read is still parked here and has to be
  // ended.
  IoCancelIrp(Parked::irp);
}

// Cancelling a thread's I/O holds the request, so it stays allocated after
// its first completion; a second completion must still stop, naming the
// fault, rather than run the completion again.
TEST_F(CancelDeathTest, SecondCompletionOfARequestStillHeldStops) {
  EXPECT_DEATH(
      {
        driver.On(IRP_MJ_READ, [](PDEVICE_OBJECT, PIRP irp) -> NTSTATUS {
          IoMarkIrpPending(irp);
          IoSetCancelRoutine(irp, [](PDEVICE_OBJECT, PIRP cancelled) {
            IoReleaseCancelSpinLock(cancelled->CancelIrql);
            testsupport::CompleteRequest(cancelled, STATUS_CANCELLED, 0);
            // Still in the live set because the canceller holds it, this IRP passes the live check
            // and is stopped by the Completed flag.
            testsupport::CompleteRequest(cancelled, STATUS_CANCELLED, 0);
          });
          return STATUS_PENDING;
        });
        testsupport::ClientProgram client("twice");
        HANDLE file;
        client.Open(u"\\Device\\Scripted", false, &file);
        auto buffer = client.Allocate(4);
        IO_STATUS_BLOCK iosb{};
        NtReadFile(file, nullptr, nullptr, nullptr, &iosb, buffer, 4, nullptr, nullptr);
        IO_STATUS_BLOCK cancelIosb{};
        NtCancelIoFile(file, &cancelIosb);
      },
      "IoCompleteRequest called twice on IRP 0x[0-9a-f]+");
}

// With no cancel routine, IoCancelIrp only sets Cancel and the read stays parked. The clock is
// virtual, so the ten seconds pass by AdvanceClock rather than by real waiting.
TEST_F(CancelDeathTest, RequestThatNeverCompletesStopsTheEndingThread) {
  EXPECT_DEATH(
      {
        testsupport::UseVirtualClock();
        // A read parked without a cancel routine cannot be cancelled.
        driver.On(IRP_MJ_READ, [](PDEVICE_OBJECT, PIRP irp) -> NTSTATUS {
          IoMarkIrpPending(irp);
          return STATUS_PENDING;
        });
        testsupport::ClientProgram client("stuck");
        HANDLE file;
        client.Open(u"\\Device\\Scripted", false, &file);
        auto buffer = client.Allocate(4);
        static IO_STATUS_BLOCK iosb;
        ntctl::StartProgramThread(client.Process(), [file, buffer] {
          NtReadFile(file, nullptr, nullptr, nullptr, &iosb, buffer, 4, nullptr, nullptr);
        });
        ntctl::AdvanceClock(10 * ntctl::kClockSecond);
      },
      "a thread ended: IRP 0x[0-9a-f]+ \\(major function 0x03\\) on \\\\Device\\\\Scripted did not complete after it "
      "was cancelled");
}

}  // namespace
