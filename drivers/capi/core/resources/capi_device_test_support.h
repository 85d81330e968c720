// A loaded test driver with one device whose extension is a CAPI device's,
// on an empty machine bus, for the resource steps that take a driver and a
// device object.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "capi_device_extension.h"
#include "nt/io.h"
#include "ntctl/bus.h"
#include "ntctl/io_machine.h"

namespace restest {

class TestDriver {
 public:
  explicit TestDriver(const std::u16string& name) {
    EXPECT_EQ(ntctl::LoadDriver(name, Entry, &driver), STATUS_SUCCESS);
    if (driver != nullptr) device = driver->DeviceObject;
  }
  ~TestDriver() {
    if (driver != nullptr) ntctl::UnloadDriver(driver);
  }
  TestDriver(const TestDriver&) = delete;
  TestDriver& operator=(const TestDriver&) = delete;

  CapiDeviceExtension& Extension() const { return *static_cast<CapiDeviceExtension*>(device->DeviceExtension); }
  ControllerConfig& Config() const { return Extension().ControllerConfig; }

  PDRIVER_OBJECT driver = nullptr;
  PDEVICE_OBJECT device = nullptr;

 private:
  static NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    PDEVICE_OBJECT created = nullptr;
    const NTSTATUS status =
        IoCreateDevice(driver, sizeof(CapiDeviceExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &created);
    if (!NT_SUCCESS(status)) return status;
    static_cast<CapiDeviceExtension*>(created->DeviceExtension)->Header.DeviceObject = created;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
  }
  static void Unload(PDRIVER_OBJECT driver) { IoDeleteDevice(driver->DeviceObject); }
};

// The bus and the arbiter as the machine was built, before and after.
class BusFixture : public ::testing::Test {
 protected:
  void SetUp() override { ntctl::Bus::Machine().Reset(); }
  void TearDown() override { ntctl::Bus::Machine().Reset(); }
};

}  // namespace restest
