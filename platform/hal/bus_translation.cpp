// Address translation and interrupt vectors: the identity and a fixed map on
// the buses the machine has.
#include "bus_routing.h"
#include "interrupt_vector.h"
#include "nt/hal.h"

namespace {

bool BusExists(INTERFACE_TYPE interfaceType, ULONG busNumber) {
  switch (interfaceType) {
    case Isa:
      return busNumber == 0;
    case PCIBus:
      return hal::PciBusExists(busNumber);
    default:
      return false;
  }
}

}  // namespace

BOOLEAN HalTranslateBusAddress(INTERFACE_TYPE InterfaceType, ULONG BusNumber, PHYSICAL_ADDRESS BusAddress,
                               PULONG, PPHYSICAL_ADDRESS TranslatedAddress) {
  if (hal::TranslationFaultFires() || !BusExists(InterfaceType, BusNumber)) return FALSE;
  // Ports stay ports and memory stays memory, so the caller's address space
  // is left as it passed it.
  *TranslatedAddress = BusAddress;
  return TRUE;
}

ULONG HalGetInterruptVector(INTERFACE_TYPE InterfaceType, ULONG BusNumber, ULONG BusInterruptLevel, ULONG,
                            PKIRQL Irql, KAFFINITY* Affinity) {
  if (!BusExists(InterfaceType, BusNumber) || BusInterruptLevel >= hal::kIrqCount) {
    *Irql = 0;
    *Affinity = 0;
    return 0;
  }
  *Irql = hal::DirqlOfIrq(BusInterruptLevel);
  *Affinity = 1;
  return hal::VectorOfIrq(BusInterruptLevel);
}
