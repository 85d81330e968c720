// Finding the controller's board before its resources are claimed: the
// ISA probes, the Plug and Play isolation, the PCI bus scan and the PC Card
// search, by card kind.
#include <cstring>

#include "adapter_resources.h"
#include "bind_hardware_access.h"
#include "isa_pnp.h"
#include "isa_probe.h"
#include "nt/ex.h"
#include "nt/hal.h"
#include "nt/io_resource.h"
#include "nt/rtl.h"
#include "pc_card_search.h"

namespace {

constexpr ULONG kDetectionTag = MakePoolTag("OnDt");
constexpr ULONG kPciSlots = 256;
constexpr ULONG kBar0AddressMask = 0xFFFFF000;

// A record of its own for the probes, so the driver's one record is not
// touched before the controller's CalInitLayer.
AdapterRecord* AllocDetectionRecord() {
  auto* record = static_cast<AdapterRecord*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(AdapterRecord), kDetectionTag));
  if (record != nullptr) RtlZeroMemory(record, sizeof *record);
  return record;
}

ULONG DetectIsaBoard(ControllerConfig& config) {
  AdapterRecord* record = AllocDetectionRecord();
  if (record == nullptr) return DETECT_NO_ANSWER;
  FillAdapterRecord(record, &config);
  ULONG result = DETECT_NO_ANSWER;
  if (BindHardwareAccess(record) != 0 && IsaProbeBoard(record, config.ConfigBase) != 0) {
    config.InterruptNumber = record->ProbeInterrupt;
    // The board is driven with the wiring it was found with.
    config.IndexPortAtBase3 = record->HardwareKind == HW_KIND_INDEX_PORT_BASE3 ? 1 : 0;
    result = DETECT_FOUND;
  }
  ExFreePool(record);
  return result;
}

ULONG DetectPcCardIo(ControllerConfig& config) {
  AdapterRecord* record = AllocDetectionRecord();
  if (record == nullptr) return DETECT_NO_ANSWER;
  record->ProbeBase = static_cast<USHORT>(config.ConfigBase);
  record->ProbeInterrupt = static_cast<USHORT>(config.InterruptNumber);
  ULONG result = DETECT_FOUND;
  if (IsaProbeLayoutB(record) == 0) {
    if (IsaProbePairLayout(record) != 0) {
      config.CardKind = CARD_KIND_PCCARD_PAIR;
    } else {
      result = DETECT_NO_ANSWER;
    }
  }
  ExFreePool(record);
  return result;
}

ULONG DetectPnpBoard(ControllerConfig& config, ULONG configurationOverride) {
  if (IsaPnpIsolate() == 0) return DETECT_NOT_FOUND;
  USHORT row = 0;
  UCHAR card = 0;
  USHORT ioBase = 0;
  UCHAR interrupt = 0;
  if (IsaPnpReadResources(&row, &card, &ioBase, &interrupt) == 0) return DETECT_NOT_FOUND;
  if (configurationOverride == 0 && IsaPnpCheckResources(ioBase, interrupt) != 0) {
    config.ConfigBase = ioBase;
    config.InterruptNumber = interrupt;
  }
  return DETECT_FOUND;
}

NTSTATUS CountBus(PVOID context, PUNICODE_STRING, INTERFACE_TYPE, ULONG, PKEY_VALUE_FULL_INFORMATION*, CONFIGURATION_TYPE,
                  ULONG, PKEY_VALUE_FULL_INFORMATION*, CONFIGURATION_TYPE, ULONG, PKEY_VALUE_FULL_INFORMATION*) {
  *static_cast<ULONG*>(context) += 1;
  return STATUS_SUCCESS;
}

ULONG CountPciBuses() {
  INTERFACE_TYPE busType = PCIBus;
  ULONG buses = 0;
  IoQueryDeviceDescription(&busType, nullptr, nullptr, nullptr, nullptr, nullptr, CountBus, &buses);
  return buses;
}

bool ReadSlot(ULONG bus, ULONG slot, PCI_COMMON_CONFIG* space) {
  return HalGetBusData(PCIConfiguration, bus, slot, space, sizeof *space) == sizeof *space;
}

bool AssignSlot(PDRIVER_OBJECT driver, ControllerConfig& config, ULONG bus, ULONG slot) {
  PCM_RESOURCE_LIST assigned = nullptr;
  const NTSTATUS status =
      HalAssignSlotResources(&config.RegistryPathCopy, nullptr, driver, nullptr, PCIBus, bus, slot, &assigned);
  if (assigned != nullptr) ExFreePool(assigned);
  return NT_SUCCESS(status);
}

void CopyRegistryPath(ControllerConfig& config, PCUNICODE_STRING registryPath) {
  config.RegistryPathCopy = {0, sizeof config.RegistryPathBuffer, config.RegistryPathBuffer};
  RtlCopyUnicodeString(&config.RegistryPathCopy, registryPath);
}

// Takes the board found in `slot` of `bus`: its interrupt and window, and
// the slot's resources assigned to the driver. The arbiter may move BAR0
// on assignment; the window then follows it.
ULONG TakePciBoard(CapiDeviceExtension* extension, ULONG bus, ULONG slot, const PCI_COMMON_CONFIG& space) {
  ControllerConfig& config = extension->ControllerConfig;
  config.InterruptNumber = space.u.type0.InterruptLine;
  config.ConfigAux1 = 0;
  config.ConfigBase = space.u.type0.BaseAddresses[0] & kBar0AddressMask;
  config.ConfigAux0 = PCI_WINDOW_BYTES;
  config.ConfigAux2 = PCI_WINDOW_BYTES;
  config.ConfigAux4 = bus;
  config.ConfigAux3 = slot;
  config.BusNumber = bus;
  config.InterruptMode = LevelSensitive;
  config.ShareVector = 1;
  extension->ResourcesReported = 0;
  PDRIVER_OBJECT driver = extension->Header.DeviceObject->DriverObject;
  if (!AssignSlot(driver, config, bus, slot)) return DETECT_SLOT_NOT_ASSIGNABLE;
  PCI_COMMON_CONFIG after{};
  if (ReadSlot(bus, slot, &after) && (after.u.type0.BaseAddresses[0] & kBar0AddressMask) != config.ConfigBase) {
    config.ConfigBase = after.u.type0.BaseAddresses[0] & kBar0AddressMask;
    if (!AssignSlot(driver, config, bus, slot)) return DETECT_SLOT_NOT_ASSIGNABLE;
  }
  return DETECT_FOUND;
}

// From the scan position on: slots 0 to 255 of a bus, then the next bus.
// The position moves past a found board whatever its assignment gives.
ULONG DetectPciBoard(CapiDeviceExtension* extension, DetectionState* state) {
  const ULONG buses = CountPciBuses();
  for (; state->pciBus < buses; state->pciBus += 1, state->pciSlot = 0) {
    for (; state->pciSlot < kPciSlots; state->pciSlot += 1) {
      PCI_COMMON_CONFIG space{};
      if (!ReadSlot(state->pciBus, state->pciSlot, &space)) continue;
      if (space.VendorID != PCI_BRIDGE_VENDOR || space.DeviceID != PCI_BRIDGE_DEVICE) continue;
      const ULONG bus = state->pciBus;
      const ULONG slot = state->pciSlot;
      state->pciSlot += 1;
      return TakePciBoard(extension, bus, slot, space);
    }
  }
  return DETECT_NOT_FOUND;
}

}  // namespace

ULONG DetectAdapterResources(CapiDeviceExtension* extension, DetectionState* state, PCUNICODE_STRING registryPath) {
  ControllerConfig& config = extension->ControllerConfig;
  CopyRegistryPath(config, registryPath);
  switch (config.CardKind) {
    case CARD_KIND_ISA:
      return DetectIsaBoard(config);
    case CARD_KIND_PCCARD_IO:
      return DetectPcCardIo(config);
    case CARD_KIND_ISA_PNP:
      return DetectPnpBoard(config, config.ConfigAux0);
    case CARD_KIND_PCI:
      return DetectPciBoard(extension, state);
    case CARD_KIND_PCCARD_ATTR:
      return PcCardFind(nullptr) != 0 ? DETECT_FOUND : DETECT_NOT_FOUND;
    default:
      return DETECT_NOT_FOUND;
  }
}
