// The driver of an image built on the framework: one static object of a
// class derived from CDriver, made by the image's constructors when
// DriverEntry runs and destroyed when the driver unloads.
#pragma once

#include "framework/device.h"
#include "nt/io.h"

// The image's static constructors, in order, ending with NULL. Each driver
// image defines the table; a constructor whose object needs destroying
// registers its destructor with RegisterImageDestructor.
using ImageConstructor = void (*)();
extern const ImageConstructor DriverImageConstructors[];

// At most 32 destructors; a 33rd, or one without a function, answers -1.
int RegisterImageDestructor(void (*destructor)());

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

class CDriver : public CPoolObject {
 public:
  CDriver();
  virtual ~CDriver();
  CDriver(const CDriver&) = delete;
  CDriver& operator=(const CDriver&) = delete;

  virtual void OnUnload() {}
  // Installs the entry points that route every IRP to the devices.
  virtual NTSTATUS OnInitialize(PUNICODE_STRING registryPath);
  virtual NTSTATUS CreateDevices() = 0;
  virtual void DispatchStartIo(PDEVICE_OBJECT deviceObject, PIRP irp);
  virtual NTSTATUS DispatchIrp(PDEVICE_OBJECT deviceObject, PIRP irp);

  static CDriver* Current() { return current; }

  // For every device: OnUnload, the registry-path copy freed, the object
  // deleted with its DEVICE_OBJECT.
  void DestroyDevices();
  // The start-up steps after the constructors: CreateDevices, the devices'
  // initialisation, then the driver's own.
  NTSTATUS RunStartup(PUNICODE_STRING registryPath);
  // Each device gets its copy of the registry path and its OnInitialize,
  // and is registered for the shutdown notification.
  NTSTATUS InitializeDevices(PUNICODE_STRING registryPath);

  NTSTATUS AssignResources(PUNICODE_STRING registryPath, IO_RESOURCE_REQUIREMENTS_LIST* requested,
                           PCM_RESOURCE_LIST* allocated);
  NTSTATUS AssignSlotResources(PUNICODE_STRING registryPath, INTERFACE_TYPE busType, ULONG busNumber,
                               ULONG slotNumber, PCM_RESOURCE_LIST* allocated);
  NTSTATUS ReportResourceUsage(PCM_RESOURCE_LIST driverList, ULONG driverListSize, BOOLEAN overrideConflict,
                               PBOOLEAN conflictDetected);
  void RegisterReinitialization(PDRIVER_REINITIALIZE routine, PVOID context);

  PDRIVER_OBJECT DriverObject() const { return driverObject; }
  PUNICODE_STRING DriverClassName() { return &driverClassName; }

 private:
  friend NTSTATUS DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING);
  static void FinalizeDevice(CDevice* device);

  static inline CDriver* current = nullptr;

  PDRIVER_OBJECT driverObject = nullptr;
  UNICODE_STRING driverClassName;
};

// A PCI function by vendor and device id: bus and slot of the first match
// and its 256 bytes of configuration. FALSE at the first bus that does not
// exist.
BOOLEAN FindPciDevice(USHORT vendorId, USHORT deviceId, PULONG busNumber, PULONG slotNumber, PUCHAR configuration);
