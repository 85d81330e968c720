// What the machine does with drivers and the object namespace: load a driver
// from its entry point, unload it, send the shutdown notifications, and list
// the names of devices and links.
#pragma once

#include <string>
#include <vector>

#include "nt/io.h"

namespace ntctl {

// Builds \Driver\NAME with every MajorFunction entry at
// IoInvalidDeviceRequest and runs DriverEntry with the service's registry
// path. On success the driver's devices lose DO_DEVICE_INITIALIZING; on
// failure the driver object is gone and the entry's status is returned.
NTSTATUS LoadDriver(const std::u16string& name, PDRIVER_INITIALIZE driverEntry, PDRIVER_OBJECT* driverObject);
// Runs DriverUnload and frees the driver object. Stops when the driver has
// no unload routine or leaves a device behind.
void UnloadDriver(PDRIVER_OBJECT driverObject);
// IRP_MJ_SHUTDOWN to every registered device, the last registered first.
void SendShutdownNotifications();

struct NamespaceEntry {
  std::u16string Name;    // as created, e.g. \Device\Demo or \DosDevices\Demo
  std::u16string Target;  // a link's target; empty for a device
  PDEVICE_OBJECT Device;  // a device's object; NULL for a link
};
// Every device and link, sorted by name without regard to case.
std::vector<NamespaceEntry> ListNamespace();

}  // namespace ntctl
