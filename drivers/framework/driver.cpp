/*
 * Runs a framework driver from load to unload and routes the I/O manager's calls to its devices.
 * DriverEntry runs the image constructors, which must leave a CDriver registered as current, then
 * has the devices created and initialized and the dispatch entries installed. Requests then reach
 * a device through DispatchIrp, and queued ones through DispatchStartIo. A failed start-up and the
 * unload share TearDown, which ends with the image destructors in reverse order of registration.
 */
#include "framework/driver.h"

#include "nt/hal.h"
#include "nt/rtl.h"

namespace {

using MajorOperation = NTSTATUS (CDevice::*)(PIRP);

// The device operation of each major function code the I/O manager knows.
constexpr MajorOperation kMajorOperations[IRP_MJ_MAXIMUM_FUNCTION] = {
    &CDevice::OnIrpMjCreate,
    &CDevice::OnIrpMjCreateNamedPipe,
    &CDevice::OnIrpMjClose,
    &CDevice::OnIrpMjRead,
    &CDevice::OnIrpMjWrite,
    &CDevice::OnIrpMjQueryInformation,
    &CDevice::OnIrpMjSetInformation,
    &CDevice::OnIrpMjQueryEa,
    &CDevice::OnIrpMjSetEa,
    &CDevice::OnIrpMjFlushBuffers,
    &CDevice::OnIrpMjQueryVolumeInformation,
    &CDevice::OnIrpMjSetVolumeInformation,
    &CDevice::OnIrpMjDirectoryControl,
    &CDevice::OnIrpMjFileSystemControl,
    &CDevice::OnIrpMjDeviceControl,
    &CDevice::OnIrpMjInternalDeviceControl,
    &CDevice::OnIrpMjShutdown,
    &CDevice::OnIrpMjLockControl,
    &CDevice::OnIrpMjCleanup,
    &CDevice::OnIrpMjCreateMailslot,
    &CDevice::OnIrpMjQuerySecurity,
    &CDevice::OnIrpMjSetSecurity,
    &CDevice::OnIrpMjQueryPower,
    &CDevice::OnIrpMjSetPower,
    &CDevice::OnIrpMjDeviceChange,
    &CDevice::OnIrpMjQueryQuota,
    &CDevice::OnIrpMjSetQuota,
};

// OnInitialize installs the dispatch entry for these codes only; the other rows of the table come
// into use only if a driver routes their codes itself.
constexpr UCHAR kRoutedMajors[] = {IRP_MJ_CREATE,         IRP_MJ_CLOSE,
                                   IRP_MJ_READ,           IRP_MJ_WRITE,
                                   IRP_MJ_DEVICE_CONTROL, IRP_MJ_INTERNAL_DEVICE_CONTROL,
                                   IRP_MJ_SHUTDOWN,       IRP_MJ_CLEANUP};

constexpr ULONG kMaximumImageDestructors = 32;
void (*imageDestructors[kMaximumImageDestructors])();
ULONG imageDestructorCount = 0;

// The count drops before each call, so a destructor runs once and the last registered goes first:
// with two registered, index 1 runs, then index 0.
void RunImageDestructors() {
  while (imageDestructorCount > 0) imageDestructors[--imageDestructorCount]();
}

// Undoes a start-up, and is the whole of the unload.
void TearDown(CDriver* driver) {
  if (driver != nullptr) {
    // The driver's hook runs while its devices still exist. The image destructors come last
    // because one of them may destroy the driver object that DestroyDevices works through.
    driver->OnUnload();
    driver->DestroyDevices();
  }
  RunImageDestructors();
}

NTSTATUS DispatchIrpEntry(PDEVICE_OBJECT deviceObject, PIRP irp) {
  return CDriver::Current()->DispatchIrp(deviceObject, irp);
}

void DispatchStartIoEntry(PDEVICE_OBJECT deviceObject, PIRP irp) {
  CDriver::Current()->DispatchStartIo(deviceObject, irp);
}

void DriverUnload(PDRIVER_OBJECT) { TearDown(CDriver::Current()); }

// The lengths are in bytes: five UTF-16 characters take 10, or 12 with the terminator.
const UNICODE_STRING kDefaultDriverClassName = {10, 12, const_cast<PWSTR>(u"Other")};

}  // namespace

// Returns -1 for a null pointer or when all 32 slots are taken; the destructor is then not
// registered and will not run.
int RegisterImageDestructor(void (*destructor)()) {
  if (destructor == nullptr || imageDestructorCount == kMaximumImageDestructors) return -1;
  imageDestructors[imageDestructorCount++] = destructor;
  return 0;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
  for (const ImageConstructor* constructor = DriverImageConstructors; *constructor != nullptr; ++constructor) {
    (*constructor)();
  }
  driverObject->DriverUnload = DriverUnload;
  CDriver* driver = CDriver::Current();
  if (driver == nullptr) {
    RunImageDestructors();
    return STATUS_UNSUCCESSFUL;
  }
  // Set before RunStartup, since InitializeDevices and OnInitialize read it and a failed start-up
  // walks its device list.
  driver->driverObject = driverObject;
  NTSTATUS status = driver->RunStartup(registryPath);
  // The system does not call DriverUnload for a driver whose entry routine fails, so the undo has
  // to happen here.
  if (!NT_SUCCESS(status)) TearDown(driver);
  return status;
}

CDriver::CDriver() : driverClassName(kDefaultDriverClassName) { current = this; }

CDriver::~CDriver() { current = nullptr; }

NTSTATUS CDriver::OnInitialize(PUNICODE_STRING) {
  // Installed as the last start-up step, after the devices have been initialized. An override that
  // does not call this one must set the entries itself.
  driverObject->DriverStartIo = DispatchStartIoEntry;
  for (UCHAR major : kRoutedMajors) driverObject->MajorFunction[major] = DispatchIrpEntry;
  return STATUS_SUCCESS;
}

NTSTATUS CDriver::RunStartup(PUNICODE_STRING registryPath) {
  NTSTATUS status = CreateDevices();
  if (!NT_SUCCESS(status)) return status;
  status = InitializeDevices(registryPath);
  if (!NT_SUCCESS(status)) return status;
  return OnInitialize(registryPath);
}

NTSTATUS CDriver::InitializeDevices(PUNICODE_STRING registryPath) {
  for (PDEVICE_OBJECT deviceObject = driverObject->DeviceObject; deviceObject != nullptr;
       deviceObject = deviceObject->NextDevice) {
    CDevice* device = CDevice::FromDeviceObject(deviceObject);
    if (!CopyUnicodeString(device->registryPath, *registryPath)) return STATUS_NO_MEMORY;
    NTSTATUS status = device->OnInitialize(registryPath);
    if (!NT_SUCCESS(status)) return status;
    IoRegisterShutdownNotification(deviceObject);
  }
  return STATUS_SUCCESS;
}

void CDriver::FinalizeDevice(CDevice* device) {
  device->OnUnload();
  FreeUnicodeString(device->registryPath);
  CDevice::Destroy(device);
}

void CDriver::DestroyDevices() {
  // Reads the head of the list anew each time, because the device just finalized is gone; the loop
  // relies on Destroy taking it off the list.
  while (driverObject->DeviceObject != nullptr) {
    FinalizeDevice(CDevice::FromDeviceObject(driverObject->DeviceObject));
  }
}

void CDriver::DispatchStartIo(PDEVICE_OBJECT deviceObject, PIRP irp) {
  // A request whose cancel routine is already gone is being cancelled; its
  // canceller completes it.
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  // Taking the routine under the lock settles the race with IoCancelIrp: if it was still there, a
  // cancel can no longer complete the IRP and StartIo owns it.
  const bool cancelling = IoSetCancelRoutine(irp, nullptr) == nullptr;
  IoReleaseCancelSpinLock(irql);
  if (cancelling) return;
  CDevice* device = CDevice::FromDeviceObject(deviceObject);
  switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_READ:
      device->StartIoRead(irp);
      break;
    case IRP_MJ_WRITE:
      device->StartIoWrite(irp);
      break;
    default:
      device->StartIoOther(irp);
      break;
  }
}

NTSTATUS CDriver::DispatchIrp(PDEVICE_OBJECT deviceObject, PIRP irp) {
  CDevice* device = CDevice::FromDeviceObject(deviceObject);
  const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
  // The table has a row for each code below IRP_MJ_MAXIMUM_FUNCTION, so that code itself and those
  // above it would index past the end.
  if (major >= IRP_MJ_MAXIMUM_FUNCTION) return device->OnIrpMjOther(irp);
  return (device->*kMajorOperations[major])(irp);
}

NTSTATUS CDriver::AssignResources(PUNICODE_STRING registryPath, IO_RESOURCE_REQUIREMENTS_LIST* requested,
                                  PCM_RESOURCE_LIST* allocated) {
  // The null device makes this a claim of the driver as a whole; CDevice::AssignResources passes
  // its own device object instead.
  return IoAssignResources(registryPath, &driverClassName, driverObject, nullptr, requested, allocated);
}

NTSTATUS CDriver::AssignSlotResources(PUNICODE_STRING registryPath, INTERFACE_TYPE busType, ULONG busNumber,
                                      ULONG slotNumber, PCM_RESOURCE_LIST* allocated) {
  return HalAssignSlotResources(registryPath, &driverClassName, driverObject, nullptr, busType, busNumber,
                                slotNumber, allocated);
}

NTSTATUS CDriver::ReportResourceUsage(PCM_RESOURCE_LIST driverList, ULONG driverListSize, BOOLEAN overrideConflict,
                                      PBOOLEAN conflictDetected) {
  return IoReportResourceUsage(&driverClassName, driverObject, driverList, driverListSize, nullptr, nullptr, 0,
                               overrideConflict, conflictDetected);
}

void CDriver::RegisterReinitialization(PDRIVER_REINITIALIZE routine, PVOID context) {
  IoRegisterDriverReinitialization(driverObject, routine, context);
}
