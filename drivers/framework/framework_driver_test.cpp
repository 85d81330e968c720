// A driver built on the framework, loaded into the machine: start-up and
// its failure, the routing of requests, StartIo, completion and cancel.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "../../platform/hal/hal_test_support.h"
#include "framework/driver.h"
#include "nt/io.h"
#include "nt/rtl.h"
#include "ntctl/io_machine.h"
#include "ntctl/pool.h"
#include "testsupport/counted_name.h"

namespace {

// What the test driver does and what it saw.
struct Script {
  NTSTATUS createDevicesStatus = STATUS_SUCCESS;
  bool holdReads = false;  // StartIoRead keeps the IRP until the test completes it
  std::vector<const char*> events;
  std::vector<PIRP> heldReads;
};
// Global because the driver's hooks have no test object to write to; SetUp resets it for each
// test.
Script script;

class TestDevice : public CDevice {
 public:
  using CDevice::CDevice;
  // A held read stays the device's CurrentIrp, which keeps later reads queued until the test calls
  // CompleteRequest.
  void StartIoRead(PIRP irp) override {
    script.events.push_back("StartIoRead");
    if (script.holdReads) {
      script.heldReads.push_back(irp);
      return;
    }
    CDevice::StartIoRead(irp);
  }
  void OnUnload() override { script.events.push_back("device OnUnload"); }
};

class TestDriver : public CDriver {
 public:
  NTSTATUS CreateDevices() override {
    if (!NT_SUCCESS(script.createDevicesStatus)) return script.createDevicesStatus;
    UNICODE_STRING name = testsupport::CountedName(u"\\Device\\FwTest");
    UNICODE_STRING link = testsupport::CountedName(u"\\DosDevices\\FwTest");
    NTSTATUS status;
    CDeviceCreation creation;
    PVOID memory = CDevice::Create(sizeof(TestDevice), DriverObject(), &name, &link, FILE_DEVICE_UNKNOWN, 0, FALSE,
                                   &status, &creation);
    if (memory == nullptr) return status;
    // Constructed even when the status is a failure, as after a link that could not be made: the
    // device object exists by then, and teardown will treat its extension as a device.
    new (memory) TestDevice(creation);
    return status;
  }
  void OnUnload() override { script.events.push_back("driver OnUnload"); }
};

// Raw storage, so that the driver is built at each load and destroyed at each unload, not once for
// the whole test program.
alignas(TestDriver) unsigned char driverStorage[sizeof(TestDriver)];

void DestroyTestDriver() {
  script.events.push_back("static destructor");
  reinterpret_cast<TestDriver*>(driverStorage)->~TestDriver();
}

// Constructing the driver makes it current, which DriverEntry checks right after the image
// constructors. The destructor is registered only once there is an object to destroy.
void ConstructTestDriver() {
  new (driverStorage) TestDriver;
  RegisterImageDestructor(DestroyTestDriver);
}

}  // namespace

// DriverEntry walks this table up to the null entry, so that entry must stay last.
const ImageConstructor DriverImageConstructors[] = {ConstructTestDriver, nullptr};

namespace {

// Checks after each test that the load was undone: the framework's pool is back at its starting
// amount and no driver is current. A test must therefore unload what it loads.
class FrameworkDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = Script{};
    ddkBefore = ntctl::PoolBytesOutstanding(kFrameworkPoolTag);
  }
  void TearDown() override {
    EXPECT_EQ(ntctl::PoolBytesOutstanding(kFrameworkPoolTag), ddkBefore) << "\"Ddk \" pool not given back";
    EXPECT_EQ(CDriver::Current(), nullptr) << "the driver object outlived the unload";
  }

  // A read of `length` bytes sent by a kernel caller; the IRP completes
  // into `iosb`.
  static NTSTATUS Read(PDEVICE_OBJECT device, UCHAR* buffer, ULONG length, IO_STATUS_BLOCK* iosb, KEVENT* done,
                       PIRP* sent = nullptr) {
    // The event and the status block must outlive the request, since completion writes to both.
    // The I/O manager frees the IRP at completion, so the pointer in `sent` is good only until
    // then.
    KeInitializeEvent(done, NotificationEvent, FALSE);
    LARGE_INTEGER offset{};
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_READ, device, buffer, length, &offset, done, iosb);
    if (sent != nullptr) *sent = irp;
    return IoCallDriver(device, irp);
  }

  std::size_t ddkBefore = 0;
};

// The failure comes before a device exists, so the undo has only the driver's hook and the image
// destructor to run.
TEST_F(FrameworkDriverTest, FailedCreateDevicesReturnsItsStatusAfterTheUndo) {
  script.createDevicesStatus = STATUS_INSUFFICIENT_RESOURCES;
  PDRIVER_OBJECT driver = nullptr;
  EXPECT_EQ(ntctl::LoadDriver(u"FwTest", DriverEntry, &driver), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(script.events, (std::vector<const char*>{"driver OnUnload", "static destructor"}));
}

TEST_F(FrameworkDriverTest, ReadIsAnsweredWithTheRequestedLengthAfterPending) {
  PDRIVER_OBJECT driver = nullptr;
  ASSERT_EQ(ntctl::LoadDriver(u"FwTest", DriverEntry, &driver), STATUS_SUCCESS);
  PDEVICE_OBJECT device = driver->DeviceObject;
  UCHAR buffer[12];
  IO_STATUS_BLOCK iosb{};
  KEVENT done;
  // StartIo runs and completes the IRP inside this call, so the results can be checked without a
  // wait although the status is STATUS_PENDING.
  EXPECT_EQ(Read(device, buffer, sizeof buffer, &iosb, &done), STATUS_PENDING);
  EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
  EXPECT_EQ(iosb.Information, sizeof buffer);
  EXPECT_EQ(device->CurrentIrp, nullptr) << "the device is idle again";
  ntctl::UnloadDriver(driver);
  EXPECT_EQ(script.events,
            (std::vector<const char*>{"StartIoRead", "driver OnUnload", "device OnUnload", "static destructor"}));
  EXPECT_TRUE(ntctl::ListNamespace().empty()) << "device and link deleted";
}

TEST_F(FrameworkDriverTest, CompletionStartsTheNextPacketAndCancelTakesAQueuedOneOut) {
  script.holdReads = true;
  PDRIVER_OBJECT driver = nullptr;
  ASSERT_EQ(ntctl::LoadDriver(u"FwTest", DriverEntry, &driver), STATUS_SUCCESS);
  PDEVICE_OBJECT device = driver->DeviceObject;
  CDevice* object = CDevice::FromDeviceObject(device);
  UCHAR buffer[3][4];
  IO_STATUS_BLOCK iosb[3]{};
  KEVENT done[3];
  PIRP second = nullptr;
  ASSERT_EQ(Read(device, buffer[0], 4, &iosb[0], &done[0]), STATUS_PENDING);
  ASSERT_EQ(Read(device, buffer[1], 4, &iosb[1], &done[1], &second), STATUS_PENDING);
  ASSERT_EQ(Read(device, buffer[2], 4, &iosb[2], &done[2]), STATUS_PENDING);
  ASSERT_EQ(script.heldReads.size(), 1u) << "one packet at a time";

  // The second read is still queued with its cancel routine, which takes it out and completes it.
  // It is not CurrentIrp, so the third read does not start yet.
  EXPECT_TRUE(CDevice::CancelIrp(second));
  EXPECT_TRUE(KeReadStateEvent(&done[1]));
  EXPECT_EQ(iosb[1].Status, STATUS_CANCELLED);

  object->CompleteRequest(script.heldReads[0], STATUS_SUCCESS, 4, IO_NO_INCREMENT);
  EXPECT_EQ(iosb[0].Status, STATUS_SUCCESS);
  ASSERT_EQ(script.heldReads.size(), 2u) << "completing the current IRP started the third read";
  EXPECT_EQ(device->CurrentIrp, script.heldReads[1]);
  // The 2 differs from the 4 bytes requested, so the next check shows that Information is what the
  // completer passed and not the read's length.
  object->CompleteRequest(script.heldReads[1], STATUS_SUCCESS, 2, IO_NO_INCREMENT);
  EXPECT_EQ(iosb[2].Information, 2u);
  EXPECT_EQ(device->CurrentIrp, nullptr);
  ntctl::UnloadDriver(driver);
}

TEST_F(FrameworkDriverTest, CancellingTheCurrentIrpStartsTheNext) {
  script.holdReads = true;
  PDRIVER_OBJECT driver = nullptr;
  ASSERT_EQ(ntctl::LoadDriver(u"FwTest", DriverEntry, &driver), STATUS_SUCCESS);
  PDEVICE_OBJECT device = driver->DeviceObject;
  UCHAR buffer[2][4];
  IO_STATUS_BLOCK iosb[2]{};
  KEVENT done[2];
  PIRP first = nullptr;
  ASSERT_EQ(Read(device, buffer[0], 4, &iosb[0], &done[0], &first), STATUS_PENDING);
  ASSERT_EQ(Read(device, buffer[1], 4, &iosb[1], &done[1]), STATUS_PENDING);
  // StartIo took the cancel routine away from the current IRP: it is the
  // device's to finish, and cancelling it does nothing.
  EXPECT_FALSE(CDevice::CancelIrp(first));
  ASSERT_EQ(script.heldReads.size(), 1u);
  // This completion starts the next read, not the cancel attempt above: the IRP is still
  // CurrentIrp, so CompleteRequest advances the queue.
  CDevice::FromDeviceObject(device)->CompleteRequest(first, STATUS_CANCELLED, 0, IO_NO_INCREMENT);
  ASSERT_EQ(script.heldReads.size(), 2u);
  CDevice::FromDeviceObject(device)->CompleteRequest(script.heldReads[1], STATUS_SUCCESS, 4, IO_NO_INCREMENT);
  EXPECT_EQ(iosb[0].Status, STATUS_CANCELLED);
  EXPECT_EQ(iosb[1].Status, STATUS_SUCCESS);
  ntctl::UnloadDriver(driver);
}

TEST(FindPciDeviceTest, AnswersFalseAtTheFirstBusThatDoesNotExist) {
  UCHAR configuration[256];
  // The 99s are markers that would change if a result were stored without a match.
  ULONG bus = 99, slot = 99;
  EXPECT_FALSE(FindPciDevice(0x1234, 0x5678, &bus, &slot, configuration));
  EXPECT_EQ(bus, 99u) << "nothing stored without a match";
}

// A machine with the board on the second PCI bus, behind a function of the
// same maker with another device id on the first.
class FindPciDeviceOnABoard : public haltest::BusTest {
 protected:
  static constexpr USHORT kVendor = 0x109E;
  static constexpr USHORT kDevice = 0x0350;
  void SetUp() override {
    BusTest::SetUp();
    bus.SetPciBusCount(2);
    // Same vendor but device id 0x0351, so a scan that compared the vendor alone would stop here
    // on bus 0.
    other.PlaceAsPciFunction({0, 3, 0}, kVendor, kDevice + 1, 0xFEA00000, 10);
    card.PlaceAsPciFunction({1, 4, 2}, kVendor, kDevice, 0xFEB00000, 11);
  }
};

TEST_F(FindPciDeviceOnABoard, GivesTheBusSlotAndConfigurationOfTheMatchingFunction) {
  UCHAR configuration[256] = {};
  ULONG bus = 99, slot = 99;
  ASSERT_TRUE(FindPciDevice(kVendor, kDevice, &bus, &slot, configuration));
  // The slot is the packed number and not the scan's running index: device 4, function 2 packs to
  // 4 + 2 * 32 = 68, while the index is 4 * 8 + 2 = 34.
  PCI_SLOT_NUMBER expected{};
  expected.u.bits.DeviceNumber = 4;
  expected.u.bits.FunctionNumber = 2;
  EXPECT_EQ(bus, 1u);
  EXPECT_EQ(slot, expected.u.AsULONG);
  EXPECT_EQ(std::vector<UCHAR>(configuration, configuration + 256), card.ConfigBytes());
}

}  // namespace
