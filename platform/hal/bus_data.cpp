// PCI configuration space by bus and slot, with the answers the platform
// gives for a bus that does not exist and for an empty slot.
#include <cstring>

#include "bus_routing.h"
#include "nt/hal.h"
#include "ntctl/fatal.h"

namespace {

constexpr ULONG kConfigSpaceSize = 256;
constexpr ULONG kEmptySlotAnswer = 2;

}  // namespace

namespace hal {

ntctl::PciLocation PciLocationOfSlot(ULONG bus, ULONG slotNumber, const char* caller) {
  PCI_SLOT_NUMBER slot;
  slot.u.AsULONG = slotNumber;
  NT_ASSERT_MSG(slot.u.bits.Reserved == 0, "%s: slot number 0x%x has reserved bits set", caller, slotNumber);
  return {bus, slot.u.bits.DeviceNumber, slot.u.bits.FunctionNumber};
}

}  // namespace hal

ULONG HalGetBusData(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer, ULONG Length) {
  NT_ASSERT_MSG(BusDataType == PCIConfiguration, "HalGetBusData(%d): this machine keeps only PCI configuration data",
                static_cast<int>(BusDataType));
  if (!hal::PciBusExists(BusNumber) || Length == 0) return 0;
  const ntctl::PciLocation location = hal::PciLocationOfSlot(BusNumber, SlotNumber, "HalGetBusData");
  const ULONG length = Length < kConfigSpaceSize ? Length : kConfigSpaceSize;
  if (hal::ReadPciConfig(location, 0, static_cast<PUCHAR>(Buffer), length)) return length;
  // The vendor id of an empty slot, as much of it as fits.
  const USHORT invalid = PCI_INVALID_VENDORID;
  std::memcpy(Buffer, &invalid, Length < sizeof invalid ? Length : sizeof invalid);
  return kEmptySlotAnswer;
}

ULONG HalSetBusData(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID, ULONG Length) {
  ntctl::Fatal("HalSetBusData(%d, bus %u, slot 0x%x, %u bytes): the system leaves configuration space to the HAL",
               static_cast<int>(BusDataType), BusNumber, SlotNumber, Length);
}
