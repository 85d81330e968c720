// Requests between drivers: a kernel open of another driver's device and
// the requests built for it.
#include <gtest/gtest.h>

#include <cstring>

#include "nt/ex.h"
#include "ntctl/io_faults.h"
#include "ntctl/pool.h"
#include "testsupport/bounded_wait.h"
#include "testsupport/counted_name.h"
#include "testsupport/scripted_driver.h"

namespace {

using testsupport::CountedName;

constexpr ULONG IOCTL_PEER = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x820, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kPeerTag = MakePoolTag("Peer");

class KernelCallerTest : public ::testing::Test {
 protected:
  // An armed fault that no call used up would otherwise fail an allocation in the next test.
  void TearDown() override { ntctl::ClearIoFaults(); }
  testsupport::ScriptedDriver driver;
};

// The caller is left with a file object reference and no handle. Closing the internal handle sends
// IRP_MJ_CLEANUP at once, while IRP_MJ_CLOSE waits for the last reference, so the driver sees
// create and cleanup first and close only at the end.
TEST_F(KernelCallerTest, DeviceObjectPointerOpensCleansUpAndClosesOnLastReference) {
  UNICODE_STRING name = CountedName(u"\\Device\\Scripted");
  PFILE_OBJECT file;
  PDEVICE_OBJECT device;
  ASSERT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device), STATUS_SUCCESS);
  EXPECT_EQ(device, driver.Device());
  EXPECT_EQ(file->DeviceObject, driver.Device());
  std::vector<testsupport::ScriptedDriver::Arrival> arrivals = driver.Arrivals();
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_EQ(arrivals[0].major, IRP_MJ_CREATE);
  EXPECT_EQ(arrivals[0].mode, KernelMode);
  EXPECT_EQ(arrivals[1].major, IRP_MJ_CLEANUP) << "the internal handle is closed at once";
  // The extra pair takes the count up and back, leaving the reference that the open gave; the
  // second dereference drops that one.
  ObReferenceObject(file);
  ObDereferenceObject(file);
  EXPECT_EQ(driver.Majors().size(), 2u) << "a reference is still held";
  ObDereferenceObject(file);
  EXPECT_EQ(driver.Majors().back(), IRP_MJ_CLOSE);
}

// A missing name fails before the driver is reached. A refused create reaches it once, and as no
// open file came of it, neither cleanup nor close follows.
TEST_F(KernelCallerTest, DeviceObjectPointerReportsMissingNameAndRefusedOpen) {
  UNICODE_STRING missing = CountedName(u"\\Device\\Absent");
  PFILE_OBJECT file;
  PDEVICE_OBJECT device;
  EXPECT_EQ(IoGetDeviceObjectPointer(&missing, FILE_ALL_ACCESS, &file, &device), STATUS_OBJECT_NAME_NOT_FOUND);
  driver.On(IRP_MJ_CREATE, [](PDEVICE_OBJECT, PIRP irp) { return testsupport::CompleteRequest(irp, STATUS_UNSUCCESSFUL, 0); });
  UNICODE_STRING name = CountedName(u"\\Device\\Scripted");
  EXPECT_EQ(IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(driver.Majors(), std::vector<UCHAR>{IRP_MJ_CREATE});
}

// The handler completes the request inside IoCallDriver, so the results can be checked without
// waiting and a null event is enough.
TEST_F(KernelCallerTest, DeviceControlRequestIsThreadedAndCompletesWithoutAnEvent) {
  bool queuedOnThread = false;
  PVOID type3 = nullptr;
  // Starts as the opposite of the expected value, so the check shows that the handler set it.
  KPROCESSOR_MODE mode = UserMode;
  driver.On(IRP_MJ_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
    queuedOnThread = !IsListEmpty(&PsGetCurrentThread()->IrpList);
    type3 = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.Type3InputBuffer;
    mode = irp->RequestorMode;
    *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer) = 0x42EE0;
    // The information count decides how much is copied to output: 4 bytes here, and with 0 output
    // would stay 0.
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, sizeof(ULONG));
  });
  ULONG input = 7;
  ULONG output = 0;
  IO_STATUS_BLOCK iosb{};
  PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_PEER, driver.Device(), &input, sizeof input, &output,
                                           sizeof output, FALSE, nullptr, &iosb);
  ASSERT_NE(irp, nullptr);
  EXPECT_EQ(IoCallDriver(driver.Device(), irp), STATUS_SUCCESS);
  EXPECT_TRUE(queuedOnThread);
  EXPECT_TRUE(IsListEmpty(&PsGetCurrentThread()->IrpList)) << "completion takes it off the thread";
  EXPECT_EQ(type3, &input);
  EXPECT_EQ(mode, KernelMode);
  EXPECT_EQ(output, 0x42EE0u);
  EXPECT_EQ(iosb.Information, sizeof(ULONG));
}

// Shows completion after the dispatch routine has returned: the driver keeps the IRP, and the
// event stays unset until CompleteRequest is called on it.
TEST_F(KernelCallerTest, PendingRequestSignalsTheCallersEvent) {
  static PIRP parked;
  driver.On(IRP_MJ_INTERNAL_DEVICE_CONTROL, [](PDEVICE_OBJECT, PIRP irp) -> NTSTATUS {
    IoMarkIrpPending(irp);
    parked = irp;
    return STATUS_PENDING;
  });
  KEVENT done;
  KeInitializeEvent(&done, SynchronizationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  // TRUE selects the internal major function, the one handled above. Both lengths are zero, so no
  // system buffer is made.
  PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_PEER, driver.Device(), nullptr, 0, nullptr, 0, TRUE, &done, &iosb);
  ASSERT_EQ(IoCallDriver(driver.Device(), irp), STATUS_PENDING);
  EXPECT_FALSE(KeReadStateEvent(&done));
  // An error status still fills the status block and sets the event; the last argument is the
  // priority boost checked below.
  testsupport::CompleteRequest(parked, STATUS_DEVICE_BUSY, 0, 8);
  ASSERT_TRUE(testsupport::WaitFor(&done));
  EXPECT_EQ(iosb.Status, STATUS_DEVICE_BUSY);
  EXPECT_EQ(done.Header.LastIncrement, 8) << "the event is set with the completion's boost";
}

// The fault is armed anew before each call. It strikes in IopAllocateIrp, before the buffers are
// looked at, so null ones will do.
TEST_F(KernelCallerTest, BuildersGiveNullWhenNoIrpCanBeHad) {
  IO_STATUS_BLOCK iosb{};
  ntctl::FailIoCall(ntctl::IoFault::AllocateIrp);
  EXPECT_EQ(IoBuildDeviceIoControlRequest(IOCTL_PEER, driver.Device(), nullptr, 0, nullptr, 0, FALSE, nullptr, &iosb),
            nullptr);
  ntctl::FailIoCall(ntctl::IoFault::AllocateIrp);
  EXPECT_EQ(IoBuildAsynchronousFsdRequest(IRP_MJ_WRITE, driver.Device(), nullptr, 0, nullptr, &iosb), nullptr);
  ntctl::FailIoCall(ntctl::IoFault::AllocateIrp);
  EXPECT_EQ(IoAllocateIrp(1, FALSE), nullptr);
}

TEST_F(KernelCallerTest, AsynchronousWriteBelongsToItsCompletionRoutine) {
  std::string written;
  driver.On(IRP_MJ_WRITE, [&](PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    written.assign(static_cast<char*>(irp->AssociatedIrp.SystemBuffer), stack->Parameters.Write.Length);
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, stack->Parameters.Write.Length);
  });
  auto buffer = static_cast<char*>(ExAllocatePoolWithTag(NonPagedPool, 5, kPeerTag));
  std::memcpy(buffer, "hello", 5);
  IO_STATUS_BLOCK iosb{};
  PIRP irp = IoBuildAsynchronousFsdRequest(IRP_MJ_WRITE, driver.Device(), buffer, 5, nullptr, &iosb);
  ASSERT_NE(irp, nullptr);
  EXPECT_TRUE(IsListEmpty(&PsGetCurrentThread()->IrpList)) << "asynchronous requests are not threaded";
  static PIRP finished;
  // Static because the routine pointer needs a lambda without captures; reset since a static keeps
  // its value when the test is repeated.
  finished = nullptr;
  IoSetCompletionRoutine(
      irp,
      [](PDEVICE_OBJECT, PIRP completed, PVOID) -> NTSTATUS {
        finished = completed;
        return STATUS_MORE_PROCESSING_REQUIRED;
      },
      nullptr, TRUE, TRUE, TRUE);
  EXPECT_EQ(IoCallDriver(driver.Device(), irp), STATUS_SUCCESS);
  EXPECT_EQ(written, "hello");
  ASSERT_EQ(finished, irp);
  // Read from the IRP, not from iosb: the routine stopped completion before the status block was
  // filled.
  EXPECT_EQ(irp->IoStatus.Information, 5u);
  // Completion stopped before the I/O manager's own steps: the owner
  // releases the system buffer, as it would the MDLs.
  ASSERT_TRUE(irp->Flags & IRP_DEALLOCATE_BUFFER);
  ExFreePool(irp->AssociatedIrp.SystemBuffer);
  IoFreeIrp(irp);
  ExFreePoolWithTag(buffer, kPeerTag);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(MakePoolTag("IoBf")), 0u) << "the system buffer was released";
}

// Does not use the fixture because its driver must be created with DO_DIRECT_IO. The handler
// writes through a mapping of the caller's own pages, so the data is in buffer without a
// copy-back, and completion unlocks and frees the MDL.
TEST(KernelCallerDirect, SynchronousReadOfPoolThroughAnMdl) {
  testsupport::ScriptedDriver driver(DO_DIRECT_IO);
  driver.On(IRP_MJ_READ, [](PDEVICE_OBJECT, PIRP irp) {
    auto target = static_cast<char*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
    std::memcpy(target, "data", 4);
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 4);
  });
  auto buffer = static_cast<char*>(ExAllocatePoolWithTag(NonPagedPool, 4, kPeerTag));
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  LARGE_INTEGER offset;
  offset.QuadPart = 0;
  PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_READ, driver.Device(), buffer, 4, &offset, &done, &iosb);
  ASSERT_NE(irp, nullptr);
  // No wait on done is needed, as the handler completes at once. Completion also frees the IRP, so
  // it is not freed here.
  EXPECT_EQ(IoCallDriver(driver.Device(), irp), STATUS_SUCCESS);
  EXPECT_EQ(std::string(buffer, 4), "data");
  EXPECT_EQ(iosb.Information, 4u);
  ExFreePoolWithTag(buffer, kPeerTag);
}

}  // namespace
