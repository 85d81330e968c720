// A device of a driver built on the framework: the object lives in its
// DEVICE_OBJECT's extension, and every IRP that reaches the device becomes a
// call of the operation of its major function code.
#pragma once

#include "framework/framework_pool.h"
#include "nt/cm_resource.h"
#include "nt/io_resource.h"
#include "nt/io.h"

class CDriver;

// What Create made, for the constructor of the object built in the
// extension.
struct CDeviceCreation {
  PDEVICE_OBJECT deviceObject;
  UNICODE_STRING linkCopy;  // empty without a link
};

inline constexpr ULONG kDeviceDescriptionSize = 40;

class CDevice : public CPoolObject {
 public:
  explicit CDevice(const CDeviceCreation& creation);
  // Deletes the link. The object's memory is the extension: the framework
  // deletes the DEVICE_OBJECT once the object is destroyed (Destroy).
  virtual ~CDevice();
  CDevice(const CDevice&) = delete;
  CDevice& operator=(const CDevice&) = delete;
  static void operator delete(void*) noexcept {}

  virtual BOOLEAN QueryReady() { return TRUE; }
  virtual BOOLEAN QueryEnabled() { return TRUE; }
  virtual BOOLEAN QueryBusy() { return FALSE; }
  virtual void Notify(ULONG, ULONG) {}
  virtual void StartIoOther(PIRP irp);
  virtual void StartIoRead(PIRP irp);
  virtual void StartIoWrite(PIRP irp);

  virtual NTSTATUS OnIrpMjCreate(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjCreateNamedPipe(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjClose(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjRead(PIRP irp) { return QueueForStartIo(irp); }
  virtual NTSTATUS OnIrpMjWrite(PIRP irp) { return QueueForStartIo(irp); }
  virtual NTSTATUS OnIrpMjQueryInformation(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjSetInformation(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjQueryEa(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjSetEa(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjFlushBuffers(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjQueryVolumeInformation(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjSetVolumeInformation(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjDirectoryControl(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjFileSystemControl(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjDeviceControl(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjInternalDeviceControl(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjShutdown(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjLockControl(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjCleanup(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjCreateMailslot(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjQuerySecurity(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjSetSecurity(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjQueryPower(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjSetPower(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjDeviceChange(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjQueryQuota(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjSetQuota(PIRP irp) { return OnIrpMjOther(irp); }
  virtual NTSTATUS OnIrpMjOther(PIRP irp);

  // Fills the caller's 40-byte record with zeros.
  virtual NTSTATUS QueryDescription(PVOID record);
  virtual void OnUnload() {}
  virtual NTSTATUS OnInitialize(PUNICODE_STRING) { return STATUS_SUCCESS; }
  virtual void OnCancel(PIRP irp);

  // Makes the DEVICE_OBJECT (and its link when a link name is given) and
  // returns its extension, in which the caller constructs its object from
  // *creation. NULL when IoCreateDevice fails; a failed link leaves the
  // device without one, and *status tells either.
  static PVOID Create(ULONG extensionSize, PDRIVER_OBJECT driverObject, PUNICODE_STRING deviceName,
                      PUNICODE_STRING linkName, ULONG deviceType, ULONG characteristics, BOOLEAN exclusive,
                      NTSTATUS* status, CDeviceCreation* creation);
  // Destroys the object and then its DEVICE_OBJECT with the extension.
  static void Destroy(CDevice* device) {
    PDEVICE_OBJECT deviceObject = device->deviceObject;
    delete device;
    IoDeleteDevice(deviceObject);
  }
  static CDevice* FromDeviceObject(PDEVICE_OBJECT deviceObject) {
    return static_cast<CDevice*>(deviceObject->DeviceExtension);
  }

  // Completes the IRP; when it was the one StartIo worked on, the next
  // queued request starts, since the I/O manager never does that itself.
  void CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information, CCHAR priorityBoost);
  // IoCancelIrp, which takes the cancel spin lock itself.
  static BOOLEAN CancelIrp(PIRP irp);

  NTSTATUS AssignSlotResources(PUNICODE_STRING registryPath, PUNICODE_STRING driverClassName, INTERFACE_TYPE busType,
                               ULONG busNumber, ULONG slotNumber, PCM_RESOURCE_LIST* allocated);
  NTSTATUS AssignResources(PUNICODE_STRING registryPath, PUNICODE_STRING driverClassName,
                           IO_RESOURCE_REQUIREMENTS_LIST* requested, PCM_RESOURCE_LIST* allocated);
  NTSTATUS ReportResourceUsage(PUNICODE_STRING driverClassName, PCM_RESOURCE_LIST deviceList, ULONG deviceListSize,
                               BOOLEAN overrideConflict, PBOOLEAN conflictDetected);

  PDEVICE_OBJECT DeviceObject() const { return deviceObject; }
  CDriver* Driver() const { return driver; }

 private:
  friend class CDriver;

  NTSTATUS QueueForStartIo(PIRP irp);
  static void CancelQueuedIrp(PDEVICE_OBJECT deviceObject, PIRP irp);

  PDEVICE_OBJECT deviceObject;
  CDriver* driver;
  UNICODE_STRING linkName;
  UNICODE_STRING registryPath{};
};
