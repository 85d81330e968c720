// The I/O manager's resource arbiter: claims of ports, memory and interrupts
// by drivers and their devices, and the buses the machine describes.
#pragma once

#include "nt/cm_resource.h"
#include "ntdef.h"
#include "ntstatus.h"

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IO_RESOURCE_REQUIREMENTS_LIST;
struct KEY_VALUE_FULL_INFORMATION;
using PKEY_VALUE_FULL_INFORMATION = KEY_VALUE_FULL_INFORMATION*;

// Claims are kept per owner: one for the driver (DriverList) and one per
// device (DeviceObject with DeviceList). A report replaces the owner's
// previous claim; an empty list (NULL, no descriptors, or only
// CmResourceTypeNull ones) releases it. A claim conflicts with another
// owner's claim, or with the machine's own devices, where a port or memory
// range overlaps or an interrupt level is the same, unless both sides are
// shared; the driver-level claim of a driver never conflicts with the claims
// of its own devices. On a conflict *ConflictDetected is TRUE and the claim
// is recorded only with OverrideConflict; the status is success either way.
NTSTATUS IoReportResourceUsage(PUNICODE_STRING DriverClassName, DRIVER_OBJECT* DriverObject,
                               PCM_RESOURCE_LIST DriverList, ULONG DriverListSize, DEVICE_OBJECT* DeviceObject,
                               PCM_RESOURCE_LIST DeviceList, ULONG DeviceListSize, BOOLEAN OverrideConflict,
                               PBOOLEAN ConflictDetected);

// With no requested resources: releases the owner's claim, such as the one
// HalAssignSlotResources made. Requirement lists are not arbitrated by this
// machine; passing one stops it.
NTSTATUS IoAssignResources(PUNICODE_STRING RegistryPath, PUNICODE_STRING DriverClassName,
                           DRIVER_OBJECT* DriverObject, DEVICE_OBJECT* DeviceObject,
                           IO_RESOURCE_REQUIREMENTS_LIST* RequestedResources, PCM_RESOURCE_LIST* AllocatedResources);

// The hardware tree's configuration types; no caller names one yet.
enum CONFIGURATION_TYPE : LONG {};
using PCONFIGURATION_TYPE = CONFIGURATION_TYPE*;

using PIO_QUERY_DEVICE_ROUTINE = NTSTATUS (*)(PVOID Context, PUNICODE_STRING PathName, INTERFACE_TYPE BusType,
                                              ULONG BusNumber, PKEY_VALUE_FULL_INFORMATION* BusInformation,
                                              CONFIGURATION_TYPE ControllerType, ULONG ControllerNumber,
                                              PKEY_VALUE_FULL_INFORMATION* ControllerInformation,
                                              CONFIGURATION_TYPE PeripheralType, ULONG PeripheralNumber,
                                              PKEY_VALUE_FULL_INFORMATION* PeripheralInformation);

// Calls the routine once per bus of the type (only the given one when
// BusNumber is set), in bus order, with the bus's path in the hardware
// description. The machine keeps no hardware description, so the information
// arrays hold NULL entries; asking for controllers or peripherals stops the
// machine. A routine's failure ends the walk with its status;
// STATUS_OBJECT_NAME_NOT_FOUND when no bus matched.
NTSTATUS IoQueryDeviceDescription(PINTERFACE_TYPE BusType, PULONG BusNumber, PCONFIGURATION_TYPE ControllerType,
                                  PULONG ControllerNumber, PCONFIGURATION_TYPE PeripheralType,
                                  PULONG PeripheralNumber, PIO_QUERY_DEVICE_ROUTINE CalloutRoutine, PVOID Context);
