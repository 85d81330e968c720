// Driver objects: what the loader builds around a driver's entry point, and
// its unload.
#include <cstring>

#include "io_manager.h"
#include "nt/irql.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"
#include "ntctl/io_machine.h"

namespace {

constexpr std::u16string_view kDriverDirectory = u"\\Driver\\";
constexpr std::u16string_view kServicesKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";

// The result points into text, which must outlive it and stay unmodified. Lengths are in bytes
// without a terminator: the 16 characters of \Driver\Scripted give 32.
UNICODE_STRING Counted(std::u16string& text) {
  UNICODE_STRING s;
  s.Buffer = text.data();
  s.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  s.MaximumLength = s.Length;
  return s;
}

std::string Narrow(const UNICODE_STRING& s) {
  std::string text;
  // Length counts bytes, hence the division. Characters outside ASCII become '?', which is enough
  // for the fatal messages this text goes into.
  for (USHORT i = 0; i < s.Length / sizeof(WCHAR); ++i) text += s.Buffer[i] < 0x80 ? static_cast<char>(s.Buffer[i]) : '?';
  return text;
}

void FreeDriverObject(PDRIVER_OBJECT driver) { ExFreePoolWithTag(driver, kDriverTag); }

}  // namespace

NTSTATUS IoInvalidDeviceRequest(PDEVICE_OBJECT, PIRP Irp) {
  Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  Irp->IoStatus.Information = 0;
  IoCompleteRequest(Irp, IO_NO_INCREMENT);
  // Returns the constant instead of reading it back from the IRP, which may already be freed once
  // it has been completed.
  return STATUS_INVALID_DEVICE_REQUEST;
}

void IoRegisterDriverReinitialization(PDRIVER_OBJECT, PDRIVER_REINITIALIZE, PVOID) {}

namespace ntctl {

NTSTATUS LoadDriver(const std::u16string& name, PDRIVER_INITIALIZE driverEntry, PDRIVER_OBJECT* driverObject) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "LoadDriver");
  *driverObject = nullptr;
  std::u16string driverName = std::u16string(kDriverDirectory) + name;
  // The name's characters sit behind the object in the same block.
  const SIZE_T nameBytes = driverName.size() * sizeof(WCHAR);
  // One allocation means one free: FreeDriverObject releases the name together with the object.
  auto driver = static_cast<PDRIVER_OBJECT>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(DRIVER_OBJECT) + nameBytes, kDriverTag));
  NT_ASSERT_MSG(driver != nullptr, "no pool for the driver object of %s", Narrow(Counted(driverName)).c_str());
  // Leaves DeviceObject and DriverUnload null until the driver sets them; the checks on failure
  // and on unload depend on that.
  RtlZeroMemory(driver, sizeof(DRIVER_OBJECT));
  driver->Type = IO_TYPE_DRIVER;
  driver->Size = sizeof(DRIVER_OBJECT);
  driver->DriverInit = driverEntry;
  driver->DriverName.Buffer = reinterpret_cast<PWSTR>(driver + 1);
  std::memcpy(driver->DriverName.Buffer, driverName.data(), nameBytes);
  driver->DriverName.Length = driver->DriverName.MaximumLength = static_cast<USHORT>(nameBytes);
  // Filled before DriverEntry runs, so the driver overrides just the entries it handles and the
  // rest fail the request instead of calling through null.
  for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = IoInvalidDeviceRequest;

  std::u16string registryText = std::u16string(kServicesKey) + name;
  // The characters live in a local string, so a driver that needs the path after DriverEntry
  // returns must copy them.
  UNICODE_STRING registryPath = Counted(registryText);
  NTSTATUS status = driverEntry(driver, &registryPath);
  if (!NT_SUCCESS(status)) {
    // A device left behind would keep pointing to the driver object, which is freed next.
    NT_ASSERT_MSG(driver->DeviceObject == nullptr, "DriverEntry of %s failed (0x%08X) and left device objects",
                  Narrow(driver->DriverName).c_str(), static_cast<unsigned>(status));
    FreeDriverObject(driver);
    return status;
  }
  // Devices made during DriverEntry are opened for use here. One created after this loop is not
  // reached by it, so its flag is the driver's to clear.
  for (PDEVICE_OBJECT device = driver->DeviceObject; device != nullptr; device = device->NextDevice) {
    device->Flags &= ~DO_DEVICE_INITIALIZING;
  }
  *driverObject = driver;
  return status;
}

void UnloadDriver(PDRIVER_OBJECT driverObject) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "UnloadDriver");
  NT_ASSERT_MSG(driverObject->DriverUnload != nullptr, "%s cannot be unloaded: it has no DriverUnload",
                Narrow(driverObject->DriverName).c_str());
  // A request completed at DISPATCH_LEVEL may still owe its file's CLOSE,
  // which must reach the driver before it unloads.
  IopDrainDeferredReleases();
  driverObject->DriverUnload(driverObject);
  // Checked after DriverUnload, which is where the driver deletes its devices, and before the
  // free, since a surviving device would refer to freed memory. The message also reads the name
  // stored in that block.
  NT_ASSERT_MSG(!IopDeviceHasLiveObjects(driverObject),
                "%s unloaded but a device object of it remains (not deleted, or a file on it still open)",
                Narrow(driverObject->DriverName).c_str());
  FreeDriverObject(driverObject);
}

}  // namespace ntctl
