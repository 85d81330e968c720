/*
 * Translation comes first and mapping only follows its success, so a refused bus address leaves
 * nothing mapped for the caller to undo.
 */
#include "bus_mapping.h"

#include "nt/hal.h"

PVOID MapBusAddress(INTERFACE_TYPE interfaceType, ULONG busNumber, ULONG busAddress, ULONG length) {
  PHYSICAL_ADDRESS busPhysical;
  busPhysical.QuadPart = busAddress;
  ULONG addressSpace = 0;  // memory space
  PHYSICAL_ADDRESS translated;
  if (!HalTranslateBusAddress(interfaceType, busNumber, busPhysical, &addressSpace, &translated)) return nullptr;
  return MmMapIoSpace(translated, length, MmNonCached);
}
