// The controller start's steps that face the hardware: board detection,
// resource claims and the adapter record's set-up (the board start and its
// interrupt test are the CAPI layer's seams). The adapter-resources code
// fills them; until it does, each empty seam answers as its step's failure
// (no board detected, a resource conflict, no layer), so a controller never
// appears started without a board behind it.
#pragma once

#include "nt/io.h"
#include "ntdef.h"

struct AdapterRecord;
struct CalContext;
struct CapiDeviceExtension;
struct ControllerConfig;

// Kept by one run of DriverEntry from one controller to the next: the
// next PCI controller's scan goes on behind the slot the last one was
// found in.
struct DetectionState {
  UCHAR firstTime;
  ULONG pciSlot;  // from 1
  ULONG pciBus;   // from 0
};
void InitDetectionState(DetectionState* state);

// Results of DetectAdapter.
enum : ULONG {
  DETECT_FOUND = 0,
  DETECT_NOT_FOUND = 1,
  DETECT_SLOT_NOT_ASSIGNABLE = 3,
  DETECT_NO_ANSWER = 4,
};

struct AdapterSeams {
  ULONG (*detectAdapter)(CapiDeviceExtension* extension, DetectionState* state, PCUNICODE_STRING registryPath);
  // 1 when the resources were claimed without conflict.
  ULONG (*reportAdapterResources)(PDRIVER_OBJECT driver, PDEVICE_OBJECT device);
  BOOLEAN (*releaseAdapterResources)(PDRIVER_OBJECT driver, PDEVICE_OBJECT device);
  void (*isaPnpConfigure)(CapiDeviceExtension* extension, ULONG ioBase, ULONG interrupt);
  // Clears and fills the adapter record and binds it to the context; 1 on
  // success.
  ULONG (*calInitLayer)(CalContext* context, ControllerConfig* configuration);
  // Interrupt connection with NtCapiIsr and register mapping; 1 on success.
  ULONG (*deviceAllocResources)(PDEVICE_OBJECT device);
  // Disconnects and unmaps only what is connected and mapped.
  BOOLEAN (*deviceFreeResources)(PDEVICE_OBJECT device);
  ULONG (*ntCalUpdateLayer)(CapiDeviceExtension* extension);
  void (*enableBoardInterrupts)(CapiDeviceExtension* extension);
  // The adapter record's 80-byte FirstLinePath field.
  char* (*firstLinePath)(AdapterRecord* adapter);
  // The board's interrupt service; TRUE when it claimed the interrupt.
  BOOLEAN (*boardInterruptService)(AdapterRecord* adapter);
  // The raw B-channel and counter devices, for controller 1 only.
  ULONG (*createExtraDevices)(PDRIVER_OBJECT driver, PDEVICE_OBJECT device, ULONG n);
};

extern AdapterSeams adapterSeams;

ULONG DetectAdapter(CapiDeviceExtension* extension, DetectionState* state, PCUNICODE_STRING registryPath);
ULONG ReportAdapterResources(PDRIVER_OBJECT driver, PDEVICE_OBJECT device);
BOOLEAN ReleaseAdapterResources(PDRIVER_OBJECT driver, PDEVICE_OBJECT device);
void IsaPnpConfigure(CapiDeviceExtension* extension, ULONG ioBase, ULONG interrupt);
ULONG CalInitLayer(CalContext* context, ControllerConfig* configuration);
ULONG DeviceAllocResources(PDEVICE_OBJECT device);
BOOLEAN DeviceFreeResources(PDEVICE_OBJECT device);
ULONG NtCalUpdateLayer(CapiDeviceExtension* extension);
void EnableBoardInterrupts(CapiDeviceExtension* extension);
// Null while the adapter record's layout is not in the driver.
char* FirstLinePathOf(AdapterRecord* adapter);
// Not claimed while no board service is in the driver.
BOOLEAN BoardInterruptService(AdapterRecord* adapter);
void CreateExtraDevices(PDRIVER_OBJECT driver, PDEVICE_OBJECT device, ULONG n);
