// The debug-log driver object and its image: the driver creates the one
// debug device, whose existence is the driver's loaded state.
#include <atomic>
#include <new>

#include "debug_device.h"
#include "debuglog/wyx_device.h"
#include "framework/driver.h"
#include "nt/rtl.h"

namespace {

// Null means not loaded. The release store and the acquire loads pair up, so a thread that sees
// the pointer also sees what was written to the device before it was published.
std::atomic<CWyxDevice*> loadedDevice{nullptr};

class CWyxDriver : public CDriver {
 public:
  NTSTATUS CreateDevices() override {
    UNICODE_STRING name;
    UNICODE_STRING link;
    RtlInitUnicodeString(&name, kWyxDeviceName);
    RtlInitUnicodeString(&link, kWyxLinkName);
    NTSTATUS status;
    CDeviceCreation creation;
    PVOID memory = CDevice::Create(sizeof(CWyxDevice), DriverObject(), &name, &link, FILE_DEVICE_WYX, 0, FALSE,
                                   &status, &creation);
    // On failure Create has put the reason in status and there is no memory to construct in.
    // Otherwise the device is built in place in the memory it returned.
    if (memory == nullptr) return status;
    auto* device = new (memory) CWyxDevice(creation);
    device->DeviceObject()->Flags |= DO_BUFFERED_IO;
    return status;
  }
};

// Static storage for the driver object, so constructing it needs no allocation. It is raw bytes
// until ConstructWyxDriver runs.
alignas(CWyxDriver) unsigned char driverImage[sizeof(CWyxDriver)];

void DestroyWyxDriver() { std::launder(reinterpret_cast<CWyxDriver*>(driverImage))->~CWyxDriver(); }

void ConstructWyxDriver() {
  new (driverImage) CWyxDriver;
  // Registered after the construction, so the destructor is not run on bare storage.
  RegisterImageDestructor(DestroyWyxDriver);
}

}  // namespace

const ImageConstructor DriverImageConstructors[] = {ConstructWyxDriver, nullptr};

CWyxDevice* WyxLoadedDevice() { return loadedDevice.load(std::memory_order_acquire); }

void SetWyxLoadedDevice(CWyxDevice* device) { loadedDevice.store(device, std::memory_order_release); }
