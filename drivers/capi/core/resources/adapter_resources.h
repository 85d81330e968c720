// The controller's adapter resources: finding the board and settling its
// resources, claiming them, building the one adapter record, connecting the
// interrupt and mapping the PCI window, the board-family start-up and the
// card's hardware steps, and giving all of it back.
#pragma once

#include "adapter_record.h"
#include "adapter_seams.h"
#include "cal_context.h"
#include "capi_device_extension.h"
#include "controller_config.h"
#include "ntdef.h"

// The PCI board's identity.
inline constexpr USHORT PCI_BRIDGE_VENDOR = 0x109E;
inline constexpr USHORT PCI_BRIDGE_DEVICE = 0x0350;
inline constexpr ULONG PCI_WINDOW_BYTES = 0x1000;

// The driver's one record; every controller's CalInitLayer clears and
// refills it.
extern AdapterRecord adapterRecord;

ULONG DetectAdapterResources(CapiDeviceExtension* extension, DetectionState* state, PCUNICODE_STRING registryPath);
ULONG ReportAdapterClaim(PDRIVER_OBJECT driver, PDEVICE_OBJECT device);
BOOLEAN ReleaseAdapterClaim(PDRIVER_OBJECT driver, PDEVICE_OBJECT device);

// Hardware fields, then the line configuration; 1 when both SPID
// properties are valid.
ULONG FillAdapterRecord(AdapterRecord* record, const ControllerConfig* config);
ULONG CalInitAdapterLayer(CalContext* context, ControllerConfig* config);

ULONG DeviceAllocAdapterResources(PDEVICE_OBJECT device);
BOOLEAN DeviceFreeAdapterResources(PDEVICE_OBJECT device);

ULONG NtCalUpdateAdapterLayer(CapiDeviceExtension* extension);
void EnableAdapterInterrupts(CapiDeviceExtension* extension);

ULONG CalInitCardHardware(ControllerConfig* config, CalContext* context);
ULONG CalInitPcCard(CalContext* context, ControllerConfig* config);
USHORT CalTestInterrupt(CalContext* context);
void CalStartPresencePoll(CalContext* context);
ULONG CalDeinitCardHardware(ControllerConfig* config, CalContext* context);

// Fills the frame's and the CAPI layer's seams with the steps above, and
// the line layers' seams with the chip operations.
void InstallAdapterResources();
