/*
 * Scans the PCI buses from 0 for the first function with the given vendor and device ids, and
 * gives up with FALSE when a read returns 0, as for a bus that does not exist. The caller's buffer
 * must hold 256 bytes and is overwritten even without a match.
 */
#include "framework/driver.h"

#include "nt/hal.h"

BOOLEAN FindPciDevice(USHORT vendorId, USHORT deviceId, PULONG busNumber, PULONG slotNumber, PUCHAR configuration) {
  constexpr ULONG kConfigurationSize = 256;
  constexpr ULONG kSlotsPerBus = 32 * 8;
  for (ULONG bus = 0;; ++bus) {
    for (ULONG slot = 0; slot < kSlotsPerBus; ++slot) {
      PCI_SLOT_NUMBER number{};
      number.u.bits.DeviceNumber = slot / 8;
      number.u.bits.FunctionNumber = slot % 8;
      ULONG read = HalGetBusData(PCIConfiguration, bus, number.u.AsULONG, configuration, kConfigurationSize);
      if (read == 0) return FALSE;
      // The ids are stored low byte first: bytes 9E 10 give 0x109E.
      USHORT vendor = static_cast<USHORT>(configuration[0] | configuration[1] << 8);
      USHORT device = static_cast<USHORT>(configuration[2] | configuration[3] << 8);
      if (read == kConfigurationSize && vendor == vendorId && device == deviceId) {
        *busNumber = bus;
        *slotNumber = number.u.AsULONG;
        return TRUE;
      }
    }
  }
}
