// The controller's claim on its interrupt, ports and memory, reported to
// the system and given back.
#include <cstddef>

#include "adapter_resources.h"
#include "nt/io_resource.h"

namespace {

constexpr ULONG kPortClaimBytes = 8;

// One full descriptor with room for three partial ones; a slot left of
// type null is no claim.
struct AdapterClaim {
  CM_RESOURCE_LIST list;
  CM_PARTIAL_RESOURCE_DESCRIPTOR more[2];
};

void ClaimInterrupt(CM_PARTIAL_RESOURCE_DESCRIPTOR& d, const ControllerConfig& config) {
  d.Type = CmResourceTypeInterrupt;
  d.ShareDisposition = config.ShareVector != 0 ? CmResourceShareShared : CmResourceShareDeviceExclusive;
  d.Flags = config.InterruptMode == Latched ? CM_RESOURCE_INTERRUPT_LATCHED : CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
  d.u.Interrupt.Level = config.InterruptNumber;
  d.u.Interrupt.Vector = config.InterruptNumber;
  d.u.Interrupt.Affinity = 0xFFFFFFFF;
}

void ClaimPorts(CM_PARTIAL_RESOURCE_DESCRIPTOR& d, ULONG base, ULONG length) {
  d.Type = CmResourceTypePort;
  d.ShareDisposition = CmResourceShareDeviceExclusive;
  d.Flags = CM_RESOURCE_PORT_IO;
  d.u.Port.Start.QuadPart = base;
  d.u.Port.Length = length;
}

void ClaimMemory(CM_PARTIAL_RESOURCE_DESCRIPTOR& d, ULONG base, ULONG length) {
  d.Type = CmResourceTypeMemory;
  d.ShareDisposition = CmResourceShareDeviceExclusive;
  d.Flags = CM_RESOURCE_MEMORY_READ_WRITE;
  d.u.Memory.Start.QuadPart = base;
  d.u.Memory.Length = length;
}

// Interrupt first when there is one; the PC Card of kind 15 then its chips'
// ports and its attribute memory; the PCI board its bridge window; every
// other board its eight ports.
ULONG FillClaim(AdapterClaim& claim, const ControllerConfig& config) {
  CM_FULL_RESOURCE_DESCRIPTOR& full = claim.list.List[0];
  claim.list.Count = 1;
  full.InterfaceType = static_cast<INTERFACE_TYPE>(config.BusType);
  full.BusNumber = config.BusNumber;
  CM_PARTIAL_RESOURCE_DESCRIPTOR* d = full.PartialResourceList.PartialDescriptors;
  if (config.InterruptNumber != 0) ClaimInterrupt(d[0], config);
  if (config.CardKind == CARD_KIND_PCCARD_ATTR) {
    ClaimPorts(d[1], config.ConfigAux2, config.ConfigAux3);
    ClaimMemory(d[2], config.ConfigBase, config.ConfigAux1);
    full.PartialResourceList.Count = 3;
  } else {
    if (config.CardKind == CARD_KIND_PCI) {
      ClaimMemory(d[1], config.ConfigBase, config.ConfigAux0);
    } else if (config.ConfigBase != 0) {
      ClaimPorts(d[1], config.ConfigBase, kPortClaimBytes);
    }
    full.PartialResourceList.Count = 2;
  }
  return static_cast<ULONG>(offsetof(AdapterClaim, more) +
                            (full.PartialResourceList.Count - 1) * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
}

ControllerConfig& ConfigOf(PDEVICE_OBJECT device) {
  return static_cast<CapiDeviceExtension*>(device->DeviceExtension)->ControllerConfig;
}

}  // namespace

ULONG ReportAdapterClaim(PDRIVER_OBJECT driver, PDEVICE_OBJECT device) {
  AdapterClaim claim{};
  const ULONG size = FillClaim(claim, ConfigOf(device));
  BOOLEAN conflict = FALSE;
  const NTSTATUS status =
      IoReportResourceUsage(nullptr, driver, nullptr, 0, device, &claim.list, size, FALSE, &conflict);
  return NT_SUCCESS(status) && conflict == FALSE ? 1 : 0;
}

// The PCI board also gives back its slot assignment.
BOOLEAN ReleaseAdapterClaim(PDRIVER_OBJECT driver, PDEVICE_OBJECT device) {
  ControllerConfig& config = ConfigOf(device);
  bool released = true;
  if (config.CardKind == CARD_KIND_PCI) {
    PCM_RESOURCE_LIST none = nullptr;
    released = NT_SUCCESS(IoAssignResources(&config.RegistryPathCopy, nullptr, driver, nullptr, nullptr, &none));
  }
  CM_RESOURCE_LIST empty{};
  BOOLEAN conflict = FALSE;
  released &= NT_SUCCESS(IoReportResourceUsage(nullptr, driver, nullptr, 0, device, &empty,
                                               static_cast<ULONG>(offsetof(CM_RESOURCE_LIST, List)), TRUE,
                                               &conflict));
  return released ? TRUE : FALSE;
}
