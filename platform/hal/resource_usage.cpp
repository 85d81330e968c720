// IoReportResourceUsage and the release form of IoAssignResources: the
// driver's side of the resource arbiter.
#include "nt/io.h"
#include "nt/io_resource.h"
#include "nt/irql.h"
#include "ntctl/fatal.h"
#include "resource_arbiter.h"
#include "resource_list_reader.h"

// A driver-level report and a device report can arrive in one call. They are separate claims in
// the arbiter, and the conflict flag is the OR of both results.
NTSTATUS IoReportResourceUsage(PUNICODE_STRING, DRIVER_OBJECT* DriverObject, PCM_RESOURCE_LIST DriverList,
                               ULONG DriverListSize, DEVICE_OBJECT* DeviceObject, PCM_RESOURCE_LIST DeviceList,
                               ULONG DeviceListSize, BOOLEAN OverrideConflict, PBOOLEAN ConflictDetected) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "IoReportResourceUsage");
  if (DriverObject == nullptr || ConflictDetected == nullptr || (DriverList == nullptr && DeviceObject == nullptr)) {
    return STATUS_INVALID_PARAMETER;
  }
  // The arbiter lets a driver's own claim overlap its devices' claims by comparing driver
  // pointers, so the pair passed in has to belong together.
  NT_ASSERT_MSG(DeviceObject == nullptr || DeviceObject->DriverObject == DriverObject,
                "IoReportResourceUsage: the device object belongs to another driver");
  bool conflict = false;
  // A null driver list leaves the driver-level claim untouched, unlike a null device list below.
  if (DriverList != nullptr) {
    conflict |= hal::ReportClaim({DriverObject, nullptr},
                                 hal::ReadResourceList(DriverList, DriverListSize, "IoReportResourceUsage"),
                                 OverrideConflict);
  }
  if (DeviceObject != nullptr) {
    std::vector<hal::ClaimedRange> ranges;
    // With no device list the ranges stay empty, and reporting them releases the device's earlier
    // claim.
    if (DeviceList != nullptr) ranges = hal::ReadResourceList(DeviceList, DeviceListSize, "IoReportResourceUsage");
    conflict |= hal::ReportClaim({DriverObject, DeviceObject}, ranges, OverrideConflict);
  }
  *ConflictDetected = conflict ? TRUE : FALSE;
  // A conflict is still a success status; callers learn of it through ConflictDetected alone.
  return STATUS_SUCCESS;
}

NTSTATUS IoAssignResources(PUNICODE_STRING, PUNICODE_STRING, DRIVER_OBJECT* DriverObject, DEVICE_OBJECT* DeviceObject,
                           IO_RESOURCE_REQUIREMENTS_LIST* RequestedResources, PCM_RESOURCE_LIST* AllocatedResources) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "IoAssignResources");
  NT_ASSERT_MSG(RequestedResources == nullptr,
                "IoAssignResources with a requirements list: this machine only releases assignments");
  if (DriverObject == nullptr) return STATUS_INVALID_PARAMETER;
  // Owners match on driver and device together, so a null DeviceObject releases the driver-level
  // claim and leaves the claims of its devices standing.
  hal::ReleaseClaim({DriverObject, DeviceObject});
  if (AllocatedResources != nullptr) *AllocatedResources = nullptr;
  return STATUS_SUCCESS;
}
