// The controller's interrupt connection and the PCI board's window mapping.
#include "adapter_resources.h"
#include "bus_mapping.h"
#include "capi_device_requests.h"
#include "error_report.h"
#include "interrupt_exclusion.h"
#include "nt/hal.h"

namespace {

CapiDeviceExtension* ExtensionOf(PDEVICE_OBJECT device) {
  return static_cast<CapiDeviceExtension*>(device->DeviceExtension);
}

}  // namespace

// Returns 1 once the interrupt is connected and, for the PCI board, the window is mapped;
// otherwise 0. The two flags record how far it got, so after a failed mapping
// DeviceFreeAdapterResources still has the interrupt to disconnect.
ULONG DeviceAllocAdapterResources(PDEVICE_OBJECT device) {
  CapiDeviceExtension* extension = ExtensionOf(device);
  ControllerConfig& config = extension->ControllerConfig;
  // Cleared before anything can fail, so that a free after an early return does not act on values
  // from an earlier start.
  config.InterruptConnected = 0;
  config.WindowMapped = 0;
  KIRQL irql = 0;
  KAFFINITY affinity = 0;
  // The HAL turns the bus's interrupt number, passed as both level and vector, into the system
  // vector, IRQL and affinity that the connection needs.
  const ULONG vector = HalGetInterruptVector(static_cast<INTERFACE_TYPE>(config.BusType), config.BusNumber,
                                             config.InterruptNumber, config.InterruptNumber, &irql, &affinity);
  config.Irql = irql;
  const NTSTATUS connected = IoConnectInterrupt(
      &extension->InterruptObject, NtCapiIsr, extension, nullptr, vector, irql, irql,
      config.InterruptMode == Latched ? Latched : LevelSensitive, config.ShareVector != 0 ? TRUE : FALSE, affinity,
      FALSE);
  if (!NT_SUCCESS(connected)) {
    extension->InterruptObject = nullptr;
    ReportDriverError(device, "UvInitResources - IoConnectInterrupt failed", 1);
    return 0;
  }
  config.InterruptConnected = 1;
  if (config.CardKind == CARD_KIND_PCI) {
    config.MappedWindow = MapBusAddress(static_cast<INTERFACE_TYPE>(config.BusType), config.BusNumber,
                                        config.ConfigBase, config.ConfigAux2);
    if (config.MappedWindow == nullptr) {
      ReportDriverError(device, "UvInitResources - Map core pci register failed", 0);
      return 0;
    }
    config.WindowMapped = 1;
  }
  return 1;
}

// Each part is undone only if its flag is set, and the flag is then cleared, so a second call
// changes nothing and still returns TRUE.
BOOLEAN DeviceFreeAdapterResources(PDEVICE_OBJECT device) {
  CapiDeviceExtension* extension = ExtensionOf(device);
  ControllerConfig& config = extension->ControllerConfig;
  if (config.InterruptConnected != 0) {
    // No synchronised call may reach for the interrupt once it is gone.
    if (GetStackInterrupt() == extension->InterruptObject) SetStackInterrupt(nullptr);
    IoDisconnectInterrupt(extension->InterruptObject);
    extension->InterruptObject = nullptr;
    config.InterruptConnected = 0;
  }
  if (config.CardKind == CARD_KIND_PCI && config.WindowMapped != 0) {
    // The length must be the one the window was mapped with, so ConfigAux2 has to stay unchanged
    // while the mapping exists.
    MmUnmapIoSpace(config.MappedWindow, config.ConfigAux2);
    config.MappedWindow = nullptr;
    config.WindowMapped = 0;
  }
  return TRUE;
}
