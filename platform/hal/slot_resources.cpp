// HalAssignSlotResources: hands a PCI function's decoded ranges and its
// interrupt line to a driver, after the system's arbiter had its say about
// where BAR0 sits.
#include <cstring>
#include <vector>

#include "bus_routing.h"
#include "nt/ex.h"
#include "nt/hal.h"
#include "nt/irql.h"
#include "ntctl/fatal.h"
#include "resource_arbiter.h"
#include "resource_list_reader.h"

namespace {

// The read buffer holds the whole space, so it must be at least as large as PCI_COMMON_CONFIG,
// which is copied out of it.
constexpr ULONG kConfigSpaceSize = 256;
constexpr ULONG kBar0Offset = FIELD_OFFSET(PCI_COMMON_CONFIG, u.type0.BaseAddresses);
// A function reports 0xFF when its interrupt is routed nowhere; this must be told apart from a bad
// line number before the range check.
constexpr ULONG kNoInterruptLine = 0xFF;
constexpr ULONG kIrqLines = 16;
const ULONG kHalTag = MakePoolTag("Hal ");

// Start and length go through u.Generic because port and memory descriptors share that layout, so
// one write serves both types. The length field has 32 bits, hence the narrowing.
CM_PARTIAL_RESOURCE_DESCRIPTOR RangeDescriptor(UCHAR type, ULONGLONG start, ULONGLONG length) {
  CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
  d.Type = type;
  d.ShareDisposition = CmResourceShareDeviceExclusive;
  d.Flags = type == CmResourceTypePort ? CM_RESOURCE_PORT_IO : CM_RESOURCE_MEMORY_READ_WRITE;
  d.u.Generic.Start.QuadPart = static_cast<LONGLONG>(start);
  d.u.Generic.Length = static_cast<ULONG>(length);
  return d;
}

// PCI interrupts are level sensitive and may be shared.
CM_PARTIAL_RESOURCE_DESCRIPTOR InterruptDescriptor(ULONG line) {
  CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
  d.Type = CmResourceTypeInterrupt;
  d.ShareDisposition = CmResourceShareShared;
  d.Flags = CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
  d.u.Interrupt.Level = line;
  d.u.Interrupt.Vector = line;
  d.u.Interrupt.Affinity = 0xFFFFFFFF;
  return d;
}

// The ranges the function decodes through its base address registers. The
// length of each is that of the device's claim at the address the register
// holds; a register pointing at nothing the device claims is a fault of the
// simulated device.
std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> DescriptorsOf(ntctl::PciLocation location,
                                                          const PCI_COMMON_CONFIG& config) {
  // The mask drops the multi-function bit, so 0x80 passes as type 0 while a bridge's 0x01 stops
  // here. Only type 0 has the u.type0 layout read below.
  NT_ASSERT_MSG((config.HeaderType & 0x7F) == 0, "HalAssignSlotResources: PCI %u:%u.%u has header type 0x%x",
                location.bus, location.device, location.function, config.HeaderType);
  std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> descriptors;
  for (ULONG i = 0; i < PCI_TYPE0_ADDRESSES; i++) {
    const ULONG bar = config.u.type0.BaseAddresses[i];
    // A zero register yields no descriptor, so a descriptor's index is not its BAR number: with
    // BAR0 and BAR2 set and BAR1 zero, BAR2 comes second.
    if (bar == 0) continue;
    // Bit 0 tells ports from memory. A register of 0xE001 therefore means ports, and the mask
    // leaves 0xE000 as their base.
    if (bar & PCI_ADDRESS_IO_SPACE) {
      const auto base = static_cast<USHORT>(bar & PCI_ADDRESS_IO_ADDRESS_MASK);
      const std::optional<ULONG> length = hal::ClaimedPortLength(location, base);
      NT_ASSERT_MSG(length.has_value(), "PCI %u:%u.%u: BAR%u names ports at 0x%x that the device does not claim",
                    location.bus, location.device, location.function, i, base);
      descriptors.push_back(RangeDescriptor(CmResourceTypePort, base, *length));
    } else {
      // Bits 1 and 2 give the memory type. A 64-bit register (0x4) would keep its upper half in
      // the next one, which this loop would take for a BAR of its own.
      NT_ASSERT_MSG((bar & 0x6) == 0, "PCI %u:%u.%u: BAR%u is not a 32-bit memory register", location.bus,
                    location.device, location.function, i);
      // The low four bits are flags, not address: a prefetchable 0xFEB00008 has its base at
      // 0xFEB00000.
      const ULONG base = bar & PCI_ADDRESS_MEMORY_ADDRESS_MASK;
      const std::optional<ULONGLONG> length = hal::ClaimedMemoryLength(location, base);
      NT_ASSERT_MSG(length.has_value(), "PCI %u:%u.%u: BAR%u names memory at 0x%x that the device does not claim",
                    location.bus, location.device, location.function, i, base);
      descriptors.push_back(RangeDescriptor(CmResourceTypeMemory, base, *length));
    }
  }
  const ULONG line = config.u.type0.InterruptLine;
  if (config.u.type0.InterruptPin != 0 && line != kNoInterruptLine && line != 0) {
    NT_ASSERT_MSG(line < kIrqLines, "PCI %u:%u.%u: interrupt line %u", location.bus, location.device,
                  location.function, line);
    descriptors.push_back(InterruptDescriptor(line));
  }
  return descriptors;
}

// Builds a list with one full descriptor in a single pool block. The size counts from the field
// offsets because the structures already declare one array element each; adding their sizeof would
// count those twice. The caller owns the block; null means the pool had none, and then *size is
// set all the same.
PCM_RESOURCE_LIST BuildList(ULONG busNumber, const std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>& descriptors,
                            ULONG* size) {
  *size = static_cast<ULONG>(FIELD_OFFSET(CM_RESOURCE_LIST, List) +
                             FIELD_OFFSET(CM_FULL_RESOURCE_DESCRIPTOR, PartialResourceList.PartialDescriptors) +
                             descriptors.size() * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
  auto* list = static_cast<PCM_RESOURCE_LIST>(ExAllocatePoolWithTag(PagedPool, *size, kHalTag));
  if (list == nullptr) return nullptr;
  std::memset(list, 0, *size);
  list->Count = 1;
  CM_FULL_RESOURCE_DESCRIPTOR* full = list->List;
  full->InterfaceType = PCIBus;
  full->BusNumber = busNumber;
  full->PartialResourceList.Version = 1;
  full->PartialResourceList.Revision = 1;
  full->PartialResourceList.Count = static_cast<ULONG>(descriptors.size());
  CM_PARTIAL_RESOURCE_DESCRIPTOR* partial = full->PartialResourceList.PartialDescriptors;
  // Writes beyond the one element the array declares; the size computed above makes room for it.
  for (const CM_PARTIAL_RESOURCE_DESCRIPTOR& d : descriptors) *partial++ = d;
  return list;
}

}  // namespace

// The checks run before anything changes: a wrong bus type, a null argument, a missing bus or an
// empty slot leaves the registers and claims alone. *AllocatedResources is written on success
// only, and the caller then frees the list.
NTSTATUS HalAssignSlotResources(PUNICODE_STRING, PUNICODE_STRING, DRIVER_OBJECT* DriverObject,
                                DEVICE_OBJECT* DeviceObject, INTERFACE_TYPE BusType, ULONG BusNumber,
                                ULONG SlotNumber, PCM_RESOURCE_LIST* AllocatedResources) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "HalAssignSlotResources");
  if (BusType != PCIBus) return STATUS_NOT_SUPPORTED;
  if (DriverObject == nullptr || AllocatedResources == nullptr) return STATUS_INVALID_PARAMETER;
  if (!hal::PciBusExists(BusNumber)) return STATUS_DEVICE_DOES_NOT_EXIST;
  const ntctl::PciLocation location = hal::PciLocationOfSlot(BusNumber, SlotNumber, "HalAssignSlotResources");
  UCHAR raw[kConfigSpaceSize];
  if (!hal::ReadPciConfig(location, 0, raw, kConfigSpaceSize)) return STATUS_DEVICE_DOES_NOT_EXIST;
  // Without an assignment BAR0 stays where it is. Otherwise the register is written first and the
  // space read again, so the list is built from what the device now holds and not from the value
  // asked for.
  if (const std::optional<ULONG> bar0 = hal::SlotBar0Assignment(location)) {
    UCHAR bytes[sizeof(ULONG)];
    std::memcpy(bytes, &*bar0, sizeof bytes);
    hal::WritePciConfig(location, kBar0Offset, bytes, sizeof bytes);
    hal::ReadPciConfig(location, 0, raw, kConfigSpaceSize);
  }
  PCI_COMMON_CONFIG config;
  std::memcpy(&config, raw, sizeof config);

  ULONG size = 0;
  PCM_RESOURCE_LIST list = BuildList(BusNumber, DescriptorsOf(location, config), &size);
  if (list == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The claim comes after the allocation, so a pool failure leaves none behind. A true result
  // means another claim stands in the way, and the list must go back to the pool.
  const bool conflict = hal::ReportClaim({DriverObject, DeviceObject},
                                         hal::ReadResourceList(list, size, "HalAssignSlotResources"), false);
  if (conflict) {
    ExFreePoolWithTag(list, kHalTag);
    return STATUS_CONFLICTING_ADDRESSES;
  }
  *AllocatedResources = list;
  return STATUS_SUCCESS;
}
