/*
 * Checks how device objects are created, opened, told of shutdown and deleted. Most tests build a
 * ScriptedDriver, which brings a device of its own, open that device by name through a
 * ClientProgram, and compare the status, the recorded major functions and the device's
 * ReferenceCount. Tests that need a special driver entry pass a lambda to ntctl::LoadDriver
 * instead. The death tests match the message with which the process stops.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ntctl/io_machine.h"
#include "testsupport/bounded_wait.h"
#include "testsupport/client_program.h"
#include "testsupport/counted_name.h"
#include "testsupport/death_tests.h"
#include "testsupport/scripted_driver.h"

namespace {

using testsupport::CountedName;

TEST(DeviceObject, ExtensionIsZeroedAndAligned) {
  testsupport::ScriptedDriver driver;
  UNICODE_STRING name = CountedName(u"\\Device\\Odd");
  PDEVICE_OBJECT device;
  // An assertion rather than an expectation, because the lines below dereference the device.
  ASSERT_EQ(IoCreateDevice(driver.Driver(), 37, &name, 0x8888, 0, FALSE, &device), STATUS_SUCCESS);
  ASSERT_NE(device->DeviceExtension, nullptr);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(device->DeviceExtension) % 16, 0u);
  auto bytes = static_cast<const UCHAR*>(device->DeviceExtension);
  // Covers exactly the 37 bytes asked for; padding that may follow them is not examined.
  EXPECT_TRUE(std::all_of(bytes, bytes + 37, [](UCHAR b) { return b == 0; }));
  EXPECT_EQ(device->DeviceType, 0x8888u);
  EXPECT_EQ(device->StackSize, 1);
  EXPECT_TRUE(device->Flags & DO_DEVICE_INITIALIZING) << "only DriverEntry's devices lose it at load";
  EXPECT_EQ(driver.Driver()->DeviceObject, device) << "the newest device heads the list";
  // The driver's own device was created earlier, so it comes second in the list.
  EXPECT_EQ(device->NextDevice, driver.Device());
}

TEST(DeviceObject, UnusedMajorFunctionsAreInvalidRequests) {
  PDRIVER_OBJECT driver;
  ASSERT_EQ(ntctl::LoadDriver(
                u"Bare",
                [](PDRIVER_OBJECT object, PUNICODE_STRING path) {
                  // Length counts bytes and a character has two of them, so half of it is the
                  // character count; the string need not end in a null.
                  EXPECT_EQ(std::u16string(path->Buffer, path->Length / 2),
                            u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Bare");
                  UNICODE_STRING name = CountedName(u"\\Device\\Bare");
                  PDEVICE_OBJECT device;
                  // The entry creates a single device, so the head of the list is the one to
                  // delete. A device left behind would stop the unload, as
                  // UnloadWithADeviceLeftStops shows.
                  object->DriverUnload = [](PDRIVER_OBJECT self) { IoDeleteDevice(self->DeviceObject); };
                  return IoCreateDevice(object, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
                },
                &driver),
            STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(driver->DriverName.Buffer, driver->DriverName.Length / 2), u"\\Driver\\Bare");
  testsupport::ClientProgram client("bare client");
  HANDLE file;
  // The entry fills in no major function, so the open meets the default answer.
  EXPECT_EQ(client.Open(u"\\Device\\Bare", true, &file), STATUS_INVALID_DEVICE_REQUEST)
      << "CREATE is not handled either";
  ntctl::UnloadDriver(driver);
}

TEST(DeviceObject, FailedDriverEntryLeavesNoDriver) {
  // Starts from a non-null value so that the final check proves LoadDriver itself wrote the null.
  PDRIVER_OBJECT driver = reinterpret_cast<PDRIVER_OBJECT>(1);
  EXPECT_EQ(ntctl::LoadDriver(
                u"Failing", [](PDRIVER_OBJECT, PUNICODE_STRING) -> NTSTATUS { return STATUS_SERIAL_NO_DEVICE_INITED; },
                &driver),
            STATUS_SERIAL_NO_DEVICE_INITED);
  EXPECT_EQ(driver, nullptr);
}

TEST(DeviceObject, ExclusiveDeviceRefusesSecondOpenWithoutAskingTheDriver) {
  testsupport::ScriptedDriver driver(DO_BUFFERED_IO, TRUE);
  testsupport::ClientProgram client("exclusive");
  HANDLE first;
  HANDLE second;
  ASSERT_EQ(client.Open(u"\\DosDevices\\Scripted", true, &first), STATUS_SUCCESS);
  EXPECT_EQ(client.Open(u"\\DosDevices\\Scripted", true, &second), STATUS_ACCESS_DENIED);
  // A single CREATE for two attempts shows that the second one was turned away before it reached
  // the driver.
  EXPECT_EQ(driver.Majors(), std::vector<UCHAR>{IRP_MJ_CREATE});
  NtClose(first);
  ASSERT_EQ(client.Open(u"\\DosDevices\\Scripted", true, &second), STATUS_SUCCESS) << "free again once closed";
  NtClose(second);
}

TEST(DeviceObject, SharedDeviceAdmitsSecondOpen) {
  testsupport::ScriptedDriver driver;
  testsupport::ClientProgram client("sharer");
  HANDLE first;
  HANDLE second;
  ASSERT_EQ(client.Open(u"\\DosDevices\\Scripted", true, &first), STATUS_SUCCESS);
  ASSERT_EQ(client.Open(u"\\DosDevices\\Scripted", true, &second), STATUS_SUCCESS);
  // Each successful open holds one reference: two opens give 2, and the two closes bring it back
  // to 0.
  EXPECT_EQ(driver.Device()->ReferenceCount, 2);
  NtClose(first);
  NtClose(second);
  EXPECT_EQ(driver.Device()->ReferenceCount, 0);
}

TEST(DeviceObject, RefusedCreateIsNeverClosed) {
  testsupport::ScriptedDriver driver;
  // A handler that replaces the scripted one has to complete the request itself, here with a
  // failure.
  driver.On(IRP_MJ_CREATE, [](PDEVICE_OBJECT, PIRP irp) { return testsupport::CompleteRequest(irp, STATUS_UNSUCCESSFUL, 0); });
  testsupport::ClientProgram client("refused");
  HANDLE file = nullptr;
  EXPECT_EQ(client.Open(u"\\Device\\Scripted", true, &file), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(file, nullptr);
  // A failed create leaves no open file, so neither a cleanup nor a close request may follow, and
  // no reference may stay behind.
  EXPECT_EQ(driver.Majors(), std::vector<UCHAR>{IRP_MJ_CREATE});
  EXPECT_EQ(driver.Device()->ReferenceCount, 0);
}

TEST(DeviceObject, ShutdownReachesTheLastRegisteredFirst) {
  testsupport::ScriptedDriver driver;
  UNICODE_STRING name = CountedName(u"\\Device\\Later");
  PDEVICE_OBJECT later;
  ASSERT_EQ(IoCreateDevice(driver.Driver(), 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &later), STATUS_SUCCESS);
  std::vector<PDEVICE_OBJECT> order;
  // The handler records into a local by reference, so order has to outlive both rounds of
  // notifications.
  driver.On(IRP_MJ_SHUTDOWN, [&](PDEVICE_OBJECT device, PIRP irp) {
    order.push_back(device);
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 0);
  });
  IoRegisterShutdownNotification(driver.Device());
  IoRegisterShutdownNotification(later);
  ntctl::SendShutdownNotifications();
  EXPECT_EQ(order, (std::vector<PDEVICE_OBJECT>{later, driver.Device()}));
  IoDeleteDevice(later);  // a deleted device is no longer told
  order.clear();
  ntctl::SendShutdownNotifications();
  EXPECT_EQ(order, std::vector<PDEVICE_OBJECT>{driver.Device()});
  IoUnregisterShutdownNotification(driver.Device());
}

TEST(DeviceObject, DeviceDpcGetsTheDeviceAndArguments) {
  testsupport::ScriptedDriver driver;
  // These are static because the DPC routine is a plain function pointer, so its lambda can
  // capture nothing.
  static KEVENT ran;
  static PDEVICE_OBJECT seenDevice;
  static PIRP seenIrp;
  static PVOID seenContext;
  KeInitializeEvent(&ran, NotificationEvent, FALSE);
  IoInitializeDpcRequest(driver.Device(), [](PKDPC, PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    seenDevice = device;
    seenIrp = irp;
    seenContext = context;
    // Set last, so that the test thread finds all three values written once its wait ends.
    KeSetEvent(&ran, IO_NO_INCREMENT, FALSE);
  });
  // Only the address matters: it serves as a recognisable IRP pointer, and the routine never
  // dereferences it.
  int marker;
  IoRequestDpc(driver.Device(), reinterpret_cast<PIRP>(&marker), &ran);
  ASSERT_TRUE(testsupport::WaitFor(&ran));
  EXPECT_EQ(seenDevice, driver.Device());
  EXPECT_EQ(seenIrp, reinterpret_cast<PIRP>(&marker));
  EXPECT_EQ(seenContext, &ran);
}

TEST(DeviceObjectDeathTest, UnloadWithADeviceLeftStops) {
  testsupport::UseFreshProcessForDeathTests();
  EXPECT_DEATH(
      {
        PDRIVER_OBJECT driver;
        ntctl::LoadDriver(
            u"Leaky",
            [](PDRIVER_OBJECT object, PUNICODE_STRING) {
              PDEVICE_OBJECT device;
              // An empty unload routine leaves the device in place, which is the condition under
              // test.
              object->DriverUnload = [](PDRIVER_OBJECT) {};
              return IoCreateDevice(object, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
            },
            &driver);
        ntctl::UnloadDriver(driver);
      },
      "\\\\Driver\\\\Leaky unloaded but a device object of it remains");
}

// The open handle still refers to the device after the first delete, so the second call meets an
// object already marked as deleted instead of freed memory.
TEST(DeviceObjectDeathTest, SecondDeleteOfADeviceStillOpenStops) {
  testsupport::UseFreshProcessForDeathTests();
  EXPECT_DEATH(
      {
        testsupport::ScriptedDriver driver;
        testsupport::ClientProgram client("holder");
        HANDLE file;
        client.Open(u"\\Device\\Scripted", true, &file);
        IoDeleteDevice(driver.Device());
        IoDeleteDevice(driver.Device());
      },
      "IoDeleteDevice called twice on \\\\Device\\\\Scripted");
}

}  // namespace
