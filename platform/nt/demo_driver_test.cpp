// A demo driver loaded into the machine and used from start to end: a
// client program opens it by name, sends device controls, has one read
// completed by the DPC and another cancelled, closes while a third is still
// pending, and the driver unloads with the pool as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "nt/io.h"
#include "nt/ntfile.h"
#include "ntctl/io_machine.h"
#include "ntctl/io_trace.h"
#include "ntctl/pool.h"
#include "testsupport/bounded_wait.h"
#include "testsupport/client_program.h"
#include "testsupport/counted_name.h"
#include "testsupport/death_tests.h"

namespace {

using testsupport::CountedName;

// The pool is compared a second time only on failure, to print the entries that differ.
void ExpectPoolBackTo(const std::map<ULONG, std::size_t>& before) {
  EXPECT_TRUE(ntctl::PoolChangedSince(before).empty()) << ::testing::PrintToString(ntctl::PoolChangedSince(before));
}

// Buffered codes carry input and output in one system buffer. With device type 0x22 and function
// 0x800 the code is (0x22 << 16) | (0x800 << 2) = 0x222000, and the next one is 0x222004.
constexpr ULONG IOCTL_DEMO_REVERSE = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_DEMO_INTERNAL_ADD = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Differs from the IO_NO_INCREMENT used by Complete, so the trace can tell a read finished by the
// DPC from other completions.
constexpr CCHAR kReadBoost = 8;

struct AddRequest {
  ULONG a;
  ULONG b;
};

// Lives in the device extension, which is zeroed memory and not a constructed object, so DemoEntry
// must initialise each field. The lock guards pendingReads and the list entries of the IRPs queued
// on it. closeSeen stays signalled until it is cleared explicitly.
struct DemoExtension {
  KSPIN_LOCK lock;
  LIST_ENTRY pendingReads;
  KEVENT closeSeen;
};

// What reached the driver, in order: the major function and the requestor.
struct Arrival {
  UCHAR major;
  KPROCESSOR_MODE mode;
};
// Guards arrivals, which the dispatch routines append to and the tests read.
std::mutex arrivalLock;
std::vector<Arrival> arrivals;

// Must run before the IRP is completed or queued, since it reads the IRP and its current stack
// location.
void RecordArrival(PIRP irp) {
  std::lock_guard guard(arrivalLock);
  arrivals.push_back({IoGetCurrentIrpStackLocation(irp)->MajorFunction, irp->RequestorMode});
}

// Returns a copy made under the lock, so the caller can compare it without holding anything.
std::vector<UCHAR> Majors() {
  std::lock_guard guard(arrivalLock);
  std::vector<UCHAR> majors;
  for (const Arrival& arrival : arrivals) majors.push_back(arrival.major);
  return majors;
}

DemoExtension* Extension(PDEVICE_OBJECT device) { return static_cast<DemoExtension*>(device->DeviceExtension); }

// Sets the result before completing, because the IRP no longer belongs to the driver afterwards.
// For the same reason the return value comes from the parameter and not from the IRP.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Serves both CREATE and CLEANUP. It leaves pendingReads alone on cleanup, which is why a read can
// outlast the handle it was issued on.
NTSTATUS DemoCreateCleanup(PDEVICE_OBJECT, PIRP irp) {
  RecordArrival(irp);
  return Complete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS DemoClose(PDEVICE_OBJECT device, PIRP irp) {
  RecordArrival(irp);
  // Signalled before completion because the event lives in the device's extension, and a device
  // awaiting deletion can be freed once its last file is closed.
  KeSetEvent(&Extension(device)->closeSeen, IO_NO_INCREMENT, FALSE);
  return Complete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS DemoDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  RecordArrival(irp);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const auto& parameters = stack->Parameters.DeviceIoControl;
  if (parameters.IoControlCode != IOCTL_DEMO_REVERSE) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  // The reply has the length of the input, so a shorter output buffer is refused before anything
  // is changed. Input 3 with output 8 passes and reports 3 bytes.
  if (parameters.OutputBufferLength < parameters.InputBufferLength) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
  auto buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  // Reverses in place, turning "abc" into "cba". A zero length gives an empty range and leaves the
  // buffer pointer unread.
  std::reverse(buffer, buffer + parameters.InputBufferLength);
  return Complete(irp, STATUS_SUCCESS, parameters.InputBufferLength);
}

NTSTATUS DemoInternalDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  RecordArrival(irp);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_DEMO_INTERNAL_ADD ||
      stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(ULONG)) {
    return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  }
  // The caller's own record, not the copy in the system buffer.
  auto request = static_cast<const AddRequest*>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
  // The addition is unsigned and wraps modulo 2^32; the test's 2 and 40 give 42.
  ULONG sum = request->a + request->b;
  // The result goes into the system buffer, and Information tells the I/O manager how many bytes
  // of it to copy to the caller's output.
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &sum, sizeof sum);
  return Complete(irp, STATUS_SUCCESS, sizeof sum);
}

// Entered with the cancel spin lock held, which must be released at the IRQL saved in the IRP.
// That happens before the extension lock is taken, so this routine does not hold both. The IRP is
// still on the list, because DemoDpc leaves an entry alone once its cancel routine has been taken.
void DemoCancelRead(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KIRQL irql;
  KeAcquireSpinLock(&Extension(device)->lock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&Extension(device)->lock, irql);
  Complete(irp, STATUS_CANCELLED, 0);
}

NTSTATUS DemoRead(PDEVICE_OBJECT device, PIRP irp) {
  RecordArrival(irp);
  DemoExtension* extension = Extension(device);
  // Marked before the IRP is queued, because once the lock is dropped the DPC or a canceller may
  // complete it and its stack location is out of bounds here.
  IoMarkIrpPending(irp);
  KIRQL irql;
  // Held across both the insertion and the setting of the cancel routine. Otherwise DemoDpc could
  // find an entry with no routine yet, take it for one being cancelled and skip it.
  KeAcquireSpinLock(&extension->lock, &irql);
  InsertTailList(&extension->pendingReads, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, DemoCancelRead);
  // Cancelled before the routine was in place: take it back and finish here.
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&extension->lock, irql);
    Complete(irp, STATUS_CANCELLED, 0);
    // The IRP was marked pending, so the return value must be STATUS_PENDING even though it is
    // already complete.
    return STATUS_PENDING;
  }
  // Also reached when Cancel is set but the routine was already taken. DemoCancelRead is then
  // waiting for this lock, or about to, and finishes the IRP itself.
  KeReleaseSpinLock(&extension->lock, irql);
  return STATUS_PENDING;
}

// Completes the oldest pending read with a counting pattern.
void DemoDpc(PKDPC, PDEVICE_OBJECT device, PIRP, PVOID) {
  DemoExtension* extension = Extension(device);
  // A DPC already runs at DISPATCH_LEVEL, so the lock is taken without raising or saving the IRQL.
  KeAcquireSpinLockAtDpcLevel(&extension->lock);
  PIRP irp = nullptr;
  if (!IsListEmpty(&extension->pendingReads)) {
    // Reads are added at the tail, so Flink is the oldest one, and the macro steps back from the
    // embedded list entry to its IRP.
    irp = CONTAINING_RECORD(extension->pendingReads.Flink, IRP, Tail.Overlay.ListEntry);
    // This exchange decides who completes the read. A non-null result means the cancel routine can
    // no longer be started for it, so the DPC may unlink and finish it.
    if (IoSetCancelRoutine(irp, nullptr) != nullptr) {
      RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    } else {
      irp = nullptr;  // its canceller owns it
    }
  }
  KeReleaseSpinLockFromDpcLevel(&extension->lock);
  // Nothing is completed when the list is empty or the oldest read is being cancelled; later
  // entries are not tried in this run.
  if (irp == nullptr) return;
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
  auto buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  // The pattern starts at 0xA0, so byte 15 is 0xAF. The cast keeps the low eight bits, so byte 96
  // would be 0x00.
  for (ULONG i = 0; i < length; ++i) buffer[i] = static_cast<UCHAR>(0xA0 + i);
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = length;
  IoCompleteRequest(irp, kReadBoost);
}

// Deletes only the device at the head of the driver's list, which is enough because DemoEntry
// creates just one.
void DemoUnload(PDRIVER_OBJECT driver) {
  UNICODE_STRING link = CountedName(u"\\DosDevices\\Demo");
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS DemoEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  UNICODE_STRING deviceName = CountedName(u"\\Device\\Demo");
  PDEVICE_OBJECT device;
  NTSTATUS status =
      IoCreateDevice(driver, sizeof(DemoExtension), &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  // DemoDpc writes into the system buffer, which reads get only when this flag is set.
  device->Flags |= DO_BUFFERED_IO;
  DemoExtension* extension = Extension(device);
  KeInitializeSpinLock(&extension->lock);
  InitializeListHead(&extension->pendingReads);
  KeInitializeEvent(&extension->closeSeen, NotificationEvent, FALSE);
  // Has to precede any IoRequestDpc on this device, since it ties the device's DPC to DemoDpc.
  IoInitializeDpcRequest(device, DemoDpc);
  UNICODE_STRING link = CountedName(u"\\DosDevices\\Demo");
  status = IoCreateSymbolicLink(&link, &deviceName);
  if (!NT_SUCCESS(status)) {
    // Takes back the device made above, so that a failed entry leaves none behind; DriverUnload
    // has not been set yet at this point.
    IoDeleteDevice(device);
    return status;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = DemoCreateCleanup;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DemoCreateCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = DemoClose;
  driver->MajorFunction[IRP_MJ_READ] = DemoRead;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DemoDeviceControl;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DemoInternalDeviceControl;
  driver->DriverUnload = DemoUnload;
  return STATUS_SUCCESS;
}

// The pool snapshot is taken before the driver is loaded, so a comparison after unloading covers
// the driver's own allocations too. There is no TearDown, so each test must unload the driver
// itself.
class DemoDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard guard(arrivalLock);
      arrivals.clear();
    }
    poolBefore = ntctl::PoolSnapshot();
    ASSERT_EQ(ntctl::LoadDriver(u"Demo", DemoEntry, &driver), STATUS_SUCCESS);
    device = driver->DeviceObject;
  }

  std::map<ULONG, std::size_t> poolBefore;
  PDRIVER_OBJECT driver = nullptr;
  PDEVICE_OBJECT device = nullptr;
};

TEST_F(DemoDriverTest, ServesAClientFromOpenToUnload) {
  // The namespace shows the device and its link as created.
  std::vector<ntctl::NamespaceEntry> names = ntctl::ListNamespace();
  auto named = [&](std::u16string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const auto& entry) { return entry.Name == name; });
  };
  EXPECT_TRUE(named(u"\\Device\\Demo"));
  EXPECT_TRUE(named(u"\\DosDevices\\Demo"));
  // IoCreateDevice sets this flag and DemoEntry does not clear it, so the check shows that loading
  // the driver did.
  EXPECT_FALSE(device->Flags & DO_DEVICE_INITIALIZING);

  {
    testsupport::ClientProgram client("demo client");
    HANDLE file;
    ASSERT_EQ(client.Open(u"\\??\\demo", false, &file), STATUS_SUCCESS) << "open through the link, any case";

    // A buffered device control: the output is written over the input.
    auto input = client.Allocate(3);
    std::memcpy(input, "abc", 3);
    auto output = client.Allocate(8);
    std::memset(output, 0, 8);
    IO_STATUS_BLOCK iosb{};
    EXPECT_EQ(NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &iosb, IOCTL_DEMO_REVERSE, input, 3, output, 8),
              STATUS_SUCCESS);
    EXPECT_EQ(iosb.Information, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output), 3), "cba");

    // An internal device control from a kernel caller, through its own file.
    {
      UNICODE_STRING deviceName = CountedName(u"\\Device\\Demo");
      PFILE_OBJECT kernelFile;
      PDEVICE_OBJECT target;
      // Opens the device and closes the handle again but keeps a reference to the file object. The
      // driver therefore sees CREATE and CLEANUP here, and CLOSE only when that reference is
      // dropped.
      ASSERT_EQ(IoGetDeviceObjectPointer(&deviceName, FILE_ALL_ACCESS, &kernelFile, &target), STATUS_SUCCESS);
      EXPECT_EQ(target, device);
      AddRequest request{2, 40};
      ULONG sum = 0;
      KEVENT done;
      KeInitializeEvent(&done, NotificationEvent, FALSE);
      IO_STATUS_BLOCK kernelIosb{};
      // TRUE makes this an internal device control, which reaches DemoInternalDeviceControl
      // instead of DemoDeviceControl.
      PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_DEMO_INTERNAL_ADD, target, &request, sizeof request, &sum,
                                               sizeof sum, TRUE, &done, &kernelIosb);
      ASSERT_NE(irp, nullptr);
      // The file object goes into the next stack location, because that is the one the driver sees
      // as its current one after IoCallDriver.
      IoGetNextIrpStackLocation(irp)->FileObject = kernelFile;
      NTSTATUS status = IoCallDriver(target, irp);
      if (status == STATUS_PENDING) {
        ASSERT_TRUE(testsupport::WaitFor(&done));
      }
      EXPECT_EQ(kernelIosb.Status, STATUS_SUCCESS);
      EXPECT_EQ(sum, 42u);
      // Drops the last reference, which sends the CLOSE that sets closeSeen for the first time.
      ObDereferenceObject(kernelFile);
    }

    // A read that pends until the device's DPC completes it.
    HANDLE readDone = client.CreateEvent();
    auto readBuffer = client.Allocate(16);
    std::memset(readBuffer, 0, 16);
    IO_STATUS_BLOCK readIosb{};
    ASSERT_EQ(NtReadFile(file, readDone, nullptr, nullptr, &readIosb, readBuffer, 16, nullptr, nullptr),
              STATUS_PENDING);
    // Cleared once the read is pending, so the single record expected below can only be the DPC's
    // completion.
    ntctl::ClearIoTrace();
    IoRequestDpc(device, nullptr, nullptr);
    ASSERT_TRUE(testsupport::WaitFor(client.EventOf(readDone))) << "the DPC did not complete the read";
    EXPECT_EQ(readIosb.Status, STATUS_SUCCESS);
    EXPECT_EQ(readIosb.Information, 16u);
    EXPECT_EQ(readBuffer[0], 0xA0);
    EXPECT_EQ(readBuffer[15], 0xAF);
    std::vector<ntctl::IoTraceRecord> trace = ntctl::IoTrace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].MajorFunction, IRP_MJ_READ);
    EXPECT_EQ(trace[0].RequestorMode, UserMode);
    EXPECT_EQ(trace[0].PriorityBoost, kReadBoost);
    EXPECT_NE(trace[0].CompletingThread, PsGetCurrentThread()) << "the DPC thread completes it";

    // A second read, cancelled by the client.
    HANDLE cancelDone = client.CreateEvent();
    IO_STATUS_BLOCK cancelIosb{};
    ASSERT_EQ(NtReadFile(file, cancelDone, nullptr, nullptr, &cancelIosb, readBuffer, 16, nullptr, nullptr),
              STATUS_PENDING);
    IO_STATUS_BLOCK cancelCallIosb{};
    // The first read has completed, so this one is the only request left to cancel, and it ends in
    // DemoCancelRead with zero bytes.
    EXPECT_EQ(NtCancelIoFile(file, &cancelCallIosb), STATUS_SUCCESS);
    EXPECT_EQ(cancelIosb.Status, STATUS_CANCELLED) << "NtCancelIoFile returns once the read has completed";
    EXPECT_EQ(cancelIosb.Information, 0u);

    // A third read still pending when the handle closes: CLEANUP comes at
    // once, CLOSE only after the read has completed.
    KeClearEvent(&Extension(device)->closeSeen);
    HANDLE lastDone = client.CreateEvent();
    IO_STATUS_BLOCK lastIosb{};
    ASSERT_EQ(NtReadFile(file, lastDone, nullptr, nullptr, &lastIosb, readBuffer, 4, nullptr, nullptr),
              STATUS_PENDING);
    EXPECT_EQ(NtClose(file), STATUS_SUCCESS);
    EXPECT_EQ(Majors().back(), IRP_MJ_CLEANUP);
    EXPECT_FALSE(KeReadStateEvent(&Extension(device)->closeSeen)) << "CLOSE came with a read still pending";
    IoRequestDpc(device, nullptr, nullptr);
    ASSERT_TRUE(testsupport::WaitFor(client.EventOf(lastDone)));
    // Waited for separately, because the read's own event may be signalled before CLOSE has
    // reached the driver.
    ASSERT_TRUE(testsupport::WaitFor(&Extension(device)->closeSeen)) << "no CLOSE after the last read completed";
    EXPECT_EQ(lastIosb.Status, STATUS_SUCCESS);
  }

  // The cancellation adds no entry, since it reaches the driver through the cancel routine and not
  // through a major function.
  std::vector<UCHAR> expected{IRP_MJ_CREATE,  IRP_MJ_DEVICE_CONTROL,
                              IRP_MJ_CREATE,  IRP_MJ_CLEANUP,  // the kernel caller's open
                              IRP_MJ_INTERNAL_DEVICE_CONTROL, IRP_MJ_CLOSE,
                              IRP_MJ_READ,    IRP_MJ_READ,     IRP_MJ_READ,
                              IRP_MJ_CLEANUP, IRP_MJ_CLOSE};
  EXPECT_EQ(Majors(), expected);
  {
    std::lock_guard guard(arrivalLock);
    // Entry 0 is the client's open and entry 2 the one made by IoGetDeviceObjectPointer.
    EXPECT_EQ(arrivals[0].mode, UserMode);
    EXPECT_EQ(arrivals[2].mode, KernelMode);
  }

  // Comes after the client's scope has ended, so no file is open and the device can be freed at
  // once.
  ntctl::UnloadDriver(driver);
  EXPECT_TRUE(ntctl::ListNamespace().empty());
  ExpectPoolBackTo(poolBefore);
}

TEST_F(DemoDriverTest, RequestOnADeletedDeviceFailsWithDeletePending) {
  {
    testsupport::ClientProgram client("late client");
    HANDLE file;
    ASSERT_EQ(client.Open(u"\\DosDevices\\Demo", true, &file), STATUS_SUCCESS);
    DemoUnload(driver);  // the device goes while the file is open
    HANDLE second;
    // Opened by device name because DemoUnload has removed the link. The name itself remains until
    // the device is freed, hence a pending delete and not a missing name.
    EXPECT_EQ(client.Open(u"\\Device\\Demo", true, &second), STATUS_DELETE_PENDING);
    auto buffer = client.Allocate(4);
    IO_STATUS_BLOCK iosb{};
    EXPECT_EQ(NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &iosb, IOCTL_DEMO_REVERSE, buffer, 4, buffer, 4),
              STATUS_DELETE_PENDING);
    // Closes the last file, which lets the device be freed before the pool is compared.
    EXPECT_EQ(NtClose(file), STATUS_SUCCESS);
  }
  // DemoUnload has already run and the driver's device list is empty, so running it again would
  // hand IoDeleteDevice a null pointer and stop the test.
  driver->DriverUnload = [](PDRIVER_OBJECT) {};
  ntctl::UnloadDriver(driver);
  ExpectPoolBackTo(poolBefore);
}

class DemoDriverDeathTest : public DemoDriverTest {
 protected:
  void SetUp() override {
    // Selected before the base SetUp, so the choice is in place before the driver is loaded.
    testsupport::UseFreshProcessForDeathTests();
    DemoDriverTest::SetUp();
  }
};

TEST_F(DemoDriverDeathTest, SecondDeleteStops) {
  // No file is open, so the first delete frees the device at once and the second fails the
  // liveness check, not the DeletePending one. Both run in the child process, so the parent still
  // has a driver to unload.
  EXPECT_DEATH(
      {
        PDEVICE_OBJECT target = device;
        IoDeleteDevice(target);
        IoDeleteDevice(target);
      },
      "IoDeleteDevice on 0x[0-9a-f]+, which is no device object");
  ntctl::UnloadDriver(driver);
}

TEST_F(DemoDriverDeathTest, CompletingACompletedIrpStops) {
  EXPECT_DEATH(
      {
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK iosb{};
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_DEMO_REVERSE, device, nullptr, 0, nullptr, 0, FALSE, &done,
                                                 &iosb);
        IoCallDriver(device, irp);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
      },
      "IoCompleteRequest on 0x[0-9a-f]+, which is no outstanding IRP \\(completed twice\\?\\)");
  ntctl::UnloadDriver(driver);
}

}  // namespace
