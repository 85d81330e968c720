// A driver whose dispatch routines are the test's, for tests of the I/O
// manager and of what sits on it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "nt/io.h"
#include "ntctl/io_machine.h"
#include "testsupport/counted_name.h"

namespace testsupport {

// Sets the status block and completes the request; returns `status`.
inline NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information, CCHAR boost = IO_NO_INCREMENT) {
  // The status block is filled first because the IRP may be gone once IoCompleteRequest returns;
  // the result therefore comes from the parameter, not from the IRP.
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, boost);
  return status;
}

// A driver whose dispatch routines are the test's: it creates
// \Device\Scripted with a link \DosDevices\Scripted, records every request
// that reaches it, and completes with success what the test does not handle.
class ScriptedDriver {
 public:
  using Handler = std::function<NTSTATUS(PDEVICE_OBJECT, PIRP)>;
  struct Arrival {
    UCHAR major;
    KPROCESSOR_MODE mode;
  };

  explicit ScriptedDriver(ULONG deviceFlags = DO_BUFFERED_IO, BOOLEAN exclusive = FALSE)
      : deviceFlags_(deviceFlags), exclusive_(exclusive) {
    // Set before the load, since Entry reads the flags and exclusivity through it. A second object
    // alive at the same time would take over the pointer.
    instance = this;
    EXPECT_EQ(ntctl::LoadDriver(u"Scripted", Entry, &driver_), STATUS_SUCCESS);
    device_ = driver_ != nullptr ? driver_->DeviceObject : nullptr;
  }
  ~ScriptedDriver() {
    // The pointer is cleared only after the unload, as Dispatch goes through it for any request
    // that still arrives.
    if (driver_ != nullptr) ntctl::UnloadDriver(driver_);
    instance = nullptr;
  }
  ScriptedDriver(const ScriptedDriver&) = delete;
  ScriptedDriver& operator=(const ScriptedDriver&) = delete;

  // A later handler for the same major replaces the earlier one, and an empty one brings back the
  // default success. The table is not under the lock, so set handlers before requests can arrive.
  void On(UCHAR major, Handler handler) { handlers_[major] = std::move(handler); }
  PDEVICE_OBJECT Device() const { return device_; }
  PDRIVER_OBJECT Driver() const { return driver_; }
  std::vector<Arrival> Arrivals() {
    std::lock_guard guard(lock_);
    return arrivals_;
  }
  std::vector<UCHAR> Majors() {
    std::vector<UCHAR> majors;
    for (const Arrival& arrival : Arrivals()) majors.push_back(arrival.major);
    return majors;
  }

 private:
  static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    {
      // The arrival is recorded before the handler runs, which may complete the IRP. The lock ends
      // with this block, so a handler can call Arrivals() or send a further request here without
      // deadlock.
      std::lock_guard guard(instance->lock_);
      instance->arrivals_.push_back({major, irp->RequestorMode});
    }
    // The handler takes over the IRP: it must complete it or keep it pending itself.
    if (instance->handlers_[major]) return instance->handlers_[major](device, irp);
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
  }

  static void Unload(PDRIVER_OBJECT driver) {
    UNICODE_STRING link = CountedName(u"\\DosDevices\\Scripted");
    IoDeleteSymbolicLink(&link);
    while (driver->DeviceObject != nullptr) IoDeleteDevice(driver->DeviceObject);
  }

  static NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    UNICODE_STRING deviceName = CountedName(u"\\Device\\Scripted");
    PDEVICE_OBJECT device;
    NTSTATUS status =
        IoCreateDevice(driver, 64, &deviceName, FILE_DEVICE_UNKNOWN, 0, instance->exclusive_, &device);
    if (!NT_SUCCESS(status)) return status;
    // Added to the flags IoCreateDevice has already set, not put in their place.
    device->Flags |= instance->deviceFlags_;
    UNICODE_STRING link = CountedName(u"\\DosDevices\\Scripted");
    EXPECT_EQ(IoCreateSymbolicLink(&link, &deviceName), STATUS_SUCCESS);
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = Dispatch;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
  }

  // Dispatch, Unload and Entry are plain function pointers without a context argument, so they
  // find the object here.
  static inline ScriptedDriver* instance = nullptr;
  ULONG deviceFlags_;
  BOOLEAN exclusive_;
  PDRIVER_OBJECT driver_ = nullptr;
  PDEVICE_OBJECT device_ = nullptr;
  // One more than the highest major code, which is itself a valid index.
  Handler handlers_[IRP_MJ_MAXIMUM_FUNCTION + 1];
  std::mutex lock_;
  std::vector<Arrival> arrivals_;
};

}  // namespace testsupport
