// What the HAL's entry points ask of the machine's buses: decoding an access
// to the device behind it and the state the bus keeps beside its devices.
// The device is called without any bus lock held.
#pragma once

#include <optional>

#include "ntctl/bus.h"

namespace hal {

// A port access as the bus answers it: the device's value, or all ones of
// the width when no device decodes the port.
ULONG RoutePortRead(USHORT port, ULONG width);
void RoutePortWrite(USHORT port, ULONG width, ULONG value);
ULONG RouteMemoryRead(ULONGLONG physical, ULONG width);
void RouteMemoryWrite(ULONGLONG physical, ULONG width, ULONG value);

bool PciBusExists(ULONG bus);
// The device and function of a PCI_SLOT_NUMBER on `bus`; stops on reserved
// bits, naming `caller`.
ntctl::PciLocation PciLocationOfSlot(ULONG bus, ULONG slotNumber, const char* caller);
ULONG PciBusCount();
// Reads [offset, offset + length) of the configuration space of the device
// at `location`; false when the slot is empty.
bool ReadPciConfig(ntctl::PciLocation location, ULONG offset, PUCHAR buffer, ULONG length);
void WritePciConfig(ntctl::PciLocation location, ULONG offset, const UCHAR* buffer, ULONG length);
std::optional<ULONG> SlotBar0Assignment(ntctl::PciLocation location);
// The length of the range that the device at `location` claims starting at
// exactly `base`, if it claims one.
std::optional<ULONGLONG> ClaimedMemoryLength(ntctl::PciLocation location, ULONGLONG base);
std::optional<ULONG> ClaimedPortLength(ntctl::PciLocation location, USHORT base);

// Whether the armed translation fault fires on this call.
bool TranslationFaultFires();

}  // namespace hal
