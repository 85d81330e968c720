/*
 * Implements the default behaviour of a framework device: creating its kernel object and link,
 * queueing, completing and cancelling IRPs, and claiming hardware resources in its name.
 * QueueForStartIo hands an IRP to the device queue, the driver's StartIo entry routes it to a
 * StartIo method, and CompleteRequest finishes it and starts the next. The device object's
 * CurrentIrp is the shared state that tells the IRP being worked on from those still queued.
 */
#include "framework/device.h"

#include "framework/driver.h"
#include "nt/hal.h"
#include "nt/rtl.h"

CDevice::CDevice(const CDeviceCreation& creation)
    : deviceObject(creation.deviceObject), driver(CDriver::Current()), linkName(creation.linkCopy) {}

CDevice::~CDevice() {
  // The buffer is null when the device has no link. The link is deleted first because that call
  // still needs the name freed after it.
  if (linkName.Buffer != nullptr) {
    IoDeleteSymbolicLink(&linkName);
    FreeUnicodeString(linkName);
  }
}

// A null return means there is no device object. If only the link fails, the extension is still
// returned but with a failing status, so the caller has to look at both and construct the device
// for teardown to find. When the link could not be created its copy stays empty, and the
// destructor then deletes nothing.
PVOID CDevice::Create(ULONG extensionSize, PDRIVER_OBJECT driverObject, PUNICODE_STRING deviceName,
                      PUNICODE_STRING linkName, ULONG deviceType, ULONG characteristics, BOOLEAN exclusive,
                      NTSTATUS* status, CDeviceCreation* creation) {
  *creation = CDeviceCreation{};
  PDEVICE_OBJECT deviceObject = nullptr;
  *status = IoCreateDevice(driverObject, extensionSize, deviceName, deviceType, characteristics, exclusive,
                           &deviceObject);
  if (!NT_SUCCESS(*status)) return nullptr;
  creation->deviceObject = deviceObject;
  if (linkName != nullptr) {
    *status = IoCreateSymbolicLink(linkName, deviceName);
    if (NT_SUCCESS(*status) && !CopyUnicodeString(creation->linkCopy, *linkName)) {
      // Without its copy the link could never be deleted again.
      IoDeleteSymbolicLink(linkName);
      *status = STATUS_NO_MEMORY;
    }
  }
  return deviceObject->DeviceExtension;
}

void CDevice::StartIoOther(PIRP irp) { CompleteRequest(irp, STATUS_SUCCESS, 0, IO_NO_INCREMENT); }

void CDevice::StartIoRead(PIRP irp) {
  CompleteRequest(irp, STATUS_SUCCESS, IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length, IO_NO_INCREMENT);
}

void CDevice::StartIoWrite(PIRP irp) {
  CompleteRequest(irp, STATUS_SUCCESS, IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length, IO_NO_INCREMENT);
}

NTSTATUS CDevice::OnIrpMjOther(PIRP irp) {
  CompleteRequest(irp, STATUS_SUCCESS, 0, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS CDevice::QueryDescription(PVOID record) {
  RtlZeroMemory(record, kDeviceDescriptionSize);
  return STATUS_SUCCESS;
}

void CDevice::OnCancel(PIRP irp) { CompleteRequest(irp, STATUS_CANCELLED, 0, IO_NO_INCREMENT); }

NTSTATUS CDevice::QueueForStartIo(PIRP irp) {
  // Marked before the start, since StartIo may complete the IRP inside IoStartPacket. The IRP must
  // not be touched after that call, and the answer is STATUS_PENDING either way.
  IoMarkIrpPending(irp);
  IoStartPacket(deviceObject, irp, nullptr, CancelQueuedIrp);
  return STATUS_PENDING;
}

// Called holding the cancel spin lock. A queued IRP leaves the device queue
// before the lock goes; the one StartIo works on is completed by OnCancel,
// whose completion starts the next packet.
void CDevice::CancelQueuedIrp(PDEVICE_OBJECT deviceObject, PIRP irp) {
  if (irp != deviceObject->CurrentIrp) {
    KeRemoveEntryDeviceQueue(&deviceObject->DeviceQueue, &irp->Tail.Overlay.DeviceQueueEntry);
  }
  IoReleaseCancelSpinLock(irp->CancelIrql);
  FromDeviceObject(deviceObject)->OnCancel(irp);
}

void CDevice::CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information, CCHAR priorityBoost) {
  // Compared before completion, because IoCompleteRequest may free the IRP. One cancelled out of
  // the queue is not the current IRP, so completing it does not advance the queue.
  const bool startNext = deviceObject->CurrentIrp == irp;
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, priorityBoost);
  if (startNext) IoStartNextPacket(deviceObject, TRUE);
}

BOOLEAN CDevice::CancelIrp(PIRP irp) { return IoCancelIrp(irp); }

NTSTATUS CDevice::AssignSlotResources(PUNICODE_STRING registryPath, PUNICODE_STRING driverClassName,
                                      INTERFACE_TYPE busType, ULONG busNumber, ULONG slotNumber,
                                      PCM_RESOURCE_LIST* allocated) {
  return HalAssignSlotResources(registryPath, driverClassName, driver->DriverObject(), deviceObject, busType,
                                busNumber, slotNumber, allocated);
}

NTSTATUS CDevice::AssignResources(PUNICODE_STRING registryPath, PUNICODE_STRING driverClassName,
                                  IO_RESOURCE_REQUIREMENTS_LIST* requested, PCM_RESOURCE_LIST* allocated) {
  return IoAssignResources(registryPath, driverClassName, driver->DriverObject(), deviceObject, requested,
                           allocated);
}

NTSTATUS CDevice::ReportResourceUsage(PUNICODE_STRING driverClassName, PCM_RESOURCE_LIST deviceList,
                                      ULONG deviceListSize, BOOLEAN overrideConflict, PBOOLEAN conflictDetected) {
  // Reports the device's list only: the driver's list goes in as null with size 0, the reverse of
  // CDriver::ReportResourceUsage.
  return IoReportResourceUsage(driverClassName, driver->DriverObject(), nullptr, 0, deviceObject, deviceList,
                               deviceListSize, overrideConflict, conflictDetected);
}
