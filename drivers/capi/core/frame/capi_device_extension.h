// The extension of every device the driver creates, and that of a CAPI
// device.
#pragma once

#include "cal_context.h"
#include "controller_config.h"
#include "nt/interrupt.h"
#include "nt/io.h"
#include "ntdef.h"

using PDEVICE_HANDLER = NTSTATUS (*)(PDEVICE_OBJECT device, PIRP irp);
using PDEVICE_UNLOAD_HOOK = NTSTATUS (*)(PDEVICE_OBJECT device);

inline constexpr ULONG kLinkNameCharacters = 30;

// The common head: the request entry points call the device's own handler
// through these slots.
struct DeviceExtensionHeader {
  PDEVICE_HANDLER Create;
  PDEVICE_HANDLER Close;
  PDEVICE_HANDLER Cleanup;
  PDEVICE_HANDLER Shutdown;
  PDEVICE_HANDLER Read;
  PDEVICE_HANDLER Write;
  PDEVICE_HANDLER DeviceControl;
  PDEVICE_HANDLER InternalDeviceControl;
  PDEVICE_UNLOAD_HOOK UnloadHook;
  WCHAR LinkNameBuffer[kLinkNameCharacters];
  UNICODE_STRING LinkName;  // "\DosDevices\..." over LinkNameBuffer
  PDEVICE_OBJECT DeviceObject;
};

struct CapiDeviceExtension {
  DeviceExtensionHeader Header;
  LIST_ENTRY PendingReads;  // pended READ and internal GET requests
  KSPIN_LOCK PendingReadsLock;
  KSPIN_LOCK ApplicationLock;  // before PendingReadsLock
  PKINTERRUPT InterruptObject;
  KEVENT InterruptEvent;  // set by the DPC, waited for by the interrupt test
  ::ControllerConfig ControllerConfig;  // begins with the card kind
  ::CalContext CalContext;
  // How far the controller's start got, for DeviceDeinit.
  ULONG ResourcesReported;
  ULONG ResourcesAllocated;
  ULONG HardwareInitialised;
};
