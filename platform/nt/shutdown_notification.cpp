// Devices that asked to hear of the shutdown, the last registered first.
#include <algorithm>
#include <mutex>
#include <vector>

#include "io_manager.h"
#include "nt/irql.h"
#include "ntctl/io_machine.h"

namespace {

// Guards the list below and, in the two functions that change it, the device's
// DO_SHUTDOWN_REGISTERED flag, so list and flag change together.
std::mutex registrationLock;
std::vector<PDEVICE_OBJECT> registered;  // oldest first

}  // namespace

NTSTATUS IoRegisterShutdownNotification(PDEVICE_OBJECT DeviceObject) {
  std::lock_guard guard(registrationLock);
  registered.push_back(DeviceObject);
  DeviceObject->Flags |= DO_SHUTDOWN_REGISTERED;
  return STATUS_SUCCESS;
}

void IoUnregisterShutdownNotification(PDEVICE_OBJECT DeviceObject) {
  std::lock_guard guard(registrationLock);
  // Drops every entry for the device, so one call undoes repeated registrations; a device not in
  // the list leaves it unchanged.
  registered.erase(std::remove(registered.begin(), registered.end(), DeviceObject), registered.end());
  DeviceObject->Flags &= ~DO_SHUTDOWN_REGISTERED;
}

namespace ntctl {

void SendShutdownNotifications() {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "SendShutdownNotifications");
  std::vector<PDEVICE_OBJECT> devices;
  {
    std::lock_guard guard(registrationLock);
    // Devices registered as A, B, C are copied as C, B, A. Sending from the copy, with the lock
    // released, lets a driver register or unregister while it handles its request; the mutex is
    // not recursive.
    devices.assign(registered.rbegin(), registered.rend());
  }
  for (PDEVICE_OBJECT device : devices) IopSendSimpleRequest(device, nullptr, IRP_MJ_SHUTDOWN, KernelMode, 0);
}

}  // namespace ntctl
