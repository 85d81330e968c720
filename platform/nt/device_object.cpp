// Device objects: creation with a zeroed extension, deletion (pending while
// files are open), and the device's DPC.
#include <cstdio>
#include <mutex>
#include <unordered_set>

#include "io_manager.h"
#include "nt/irql.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"

namespace {

// Every device object that exists, so that a stale pointer is told apart
// from a device before anything is read through it.
std::mutex liveLock;
// Guarded by liveLock, as are insertions into and removals from each driver's chain of devices in
// this code.
std::unordered_set<PDEVICE_OBJECT> liveDevices;

// Rounds up to a multiple of 16: 20 becomes 35 and is masked to 32, while 0 and 32 stay as they
// are.
constexpr SIZE_T RoundUp16(SIZE_T n) { return (n + 15) & ~SIZE_T{15}; }

// Adapts the general DPC signature to the driver's. The context is the device given to
// KeInitializeDpc, and the routine is looked up when the DPC runs.
void DeviceDpcTrampoline(PKDPC dpc, PVOID context, PVOID irp, PVOID argument) {
  auto device = static_cast<PDEVICE_OBJECT>(context);
  device->DeviceObjectExtension->DpcRoutine(dpc, device, static_cast<PIRP>(irp), argument);
}

}  // namespace

// Compares the pointer's value without reading through it, so a stale one may be passed. A new
// device at the same address counts as live.
bool IopIsLiveDevice(PDEVICE_OBJECT device) {
  std::lock_guard guard(liveLock);
  return liveDevices.count(device) != 0;
}

// Accepts null, but any other pointer must be a live device because its extension is read.
std::string IopDeviceLabel(PDEVICE_OBJECT device) {
  if (device == nullptr) return "no device";
  const std::u16string& name = device->DeviceObjectExtension->Name;
  if (name.empty()) {
    char text[48];
    std::snprintf(text, sizeof text, "unnamed device %p", static_cast<void*>(device));
    return text;
  }
  // Device names are ASCII in practice; anything else shows as '?'.
  std::string label;
  // Works on UTF-16 units, so a character outside the basic plane shows as two question marks.
  for (char16_t c : name) label += c < 0x80 ? static_cast<char>(c) : '?';
  return label;
}

// Searches the live set and not the driver's chain, because a device waiting for its last file to
// close has left the chain but still exists.
bool IopDeviceHasLiveObjects(PDRIVER_OBJECT driver) {
  std::lock_guard guard(liveLock);
  for (PDEVICE_OBJECT device : liveDevices) {
    if (device->DriverObject == driver) return true;
  }
  return false;
}

void IopFreeDevice(PDEVICE_OBJECT device) {
  // The name and the live entry go first, so neither leads to the device once its memory is
  // released.
  IopRemoveDeviceName(device);
  {
    std::lock_guard guard(liveLock);
    liveDevices.erase(device);
  }
  delete device->DeviceObjectExtension;
  ExFreePoolWithTag(device, kDeviceTag);
}

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        ULONG DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "IoCreateDevice");
  *DeviceObject = nullptr;
  if (IopShouldFail(ntctl::IoFault::CreateDevice)) return STATUS_INSUFFICIENT_RESOURCES;
  // The extension follows the object, on a 16-byte boundary, because drivers
  // build C++ objects in it.
  const SIZE_T objectSize = RoundUp16(sizeof(DEVICE_OBJECT));
  auto device = static_cast<PDEVICE_OBJECT>(
      ExAllocatePoolWithTag(NonPagedPool, objectSize + RoundUp16(DeviceExtensionSize), kDeviceTag));
  if (device == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // Clears the extension along with the object, which is what gives drivers a zeroed extension.
  RtlZeroMemory(device, objectSize + RoundUp16(DeviceExtensionSize));
  device->Type = IO_TYPE_DEVICE;
  // Counts the extension as requested, without the padding that the allocation adds.
  device->Size = static_cast<USHORT>(objectSize + DeviceExtensionSize);
  device->DriverObject = DriverObject;
  device->DeviceExtension = DeviceExtensionSize != 0 ? reinterpret_cast<PUCHAR>(device) + objectSize : nullptr;
  device->DeviceType = DeviceType;
  device->Characteristics = DeviceCharacteristics;
  device->Flags = DO_DEVICE_INITIALIZING | (Exclusive ? DO_EXCLUSIVE : 0) | (DeviceName != nullptr ? DO_DEVICE_HAS_NAME : 0);
  device->StackSize = 1;
  KeInitializeDeviceQueue(&device->DeviceQueue);
  device->DeviceObjectExtension = new DEVOBJ_EXTENSION{device, {}, false, nullptr};
  if (DeviceName != nullptr) {
    // Done before the device joins the live set and the driver's chain, so a failure has only the
    // two allocations to undo.
    NTSTATUS status = IopInsertDeviceName(DeviceName, device);
    if (!NT_SUCCESS(status)) {
      delete device->DeviceObjectExtension;
      ExFreePoolWithTag(device, kDeviceTag);
      return status;
    }
  }
  {
    std::lock_guard guard(liveLock);
    liveDevices.insert(device);
    // New devices go to the front, so DriverObject->DeviceObject is the one created last.
    device->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = device;
  }
  *DeviceObject = device;
  return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "IoDeleteDevice");
  // Must be the first check on the pointer, since those after it read through it.
  NT_ASSERT_MSG(IopIsLiveDevice(DeviceObject), "IoDeleteDevice on %p, which is no device object (deleted already?)",
                static_cast<void*>(DeviceObject));
  NT_ASSERT_MSG(!DeviceObject->DeviceObjectExtension->DeletePending, "IoDeleteDevice called twice on %s",
                IopDeviceLabel(DeviceObject).c_str());
  // A queued DPC would later run with a pointer to a device that may be gone.
  NT_ASSERT_MSG(!DeviceObject->Dpc.Inserted, "IoDeleteDevice on %s while its DPC is still queued",
                IopDeviceLabel(DeviceObject).c_str());
  if (DeviceObject->Flags & DO_SHUTDOWN_REGISTERED) IoUnregisterShutdownNotification(DeviceObject);
  {
    std::lock_guard guard(liveLock);
    // Walks the pointers that lead to devices, not the devices, so the head needs no special case.
    // With B before A, deleting A rewrites B's NextDevice and deleting B rewrites the driver's
    // DeviceObject.
    PDEVICE_OBJECT* link = &DeviceObject->DriverObject->DeviceObject;
    while (*link != DeviceObject) link = &(*link)->NextDevice;
    *link = DeviceObject->NextDevice;
    DeviceObject->NextDevice = nullptr;
  }
  // With files still open the device lives on, refusing new opens, until
  // the last of them is closed.
  if (IopBeginDeleteDevice(DeviceObject)) IopFreeDevice(DeviceObject);
}

// Must be called before IoRequestDpc, which queues the DPC set up here.
void IoInitializeDpcRequest(PDEVICE_OBJECT DeviceObject, PIO_DPC_ROUTINE DpcRoutine) {
  DeviceObject->DeviceObjectExtension->DpcRoutine = DpcRoutine;
  KeInitializeDpc(&DeviceObject->Dpc, DeviceDpcTrampoline, DeviceObject);
}

// A DPC that is already queued is not queued again, so several requests may lead to a single run.
void IoRequestDpc(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
  KeInsertQueueDpc(&DeviceObject->Dpc, Irp, Context);
}
