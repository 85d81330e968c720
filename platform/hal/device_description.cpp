// IoQueryDeviceDescription over the buses of the machine; the system uses it
// to count the PCI buses.
#include <string>

#include "bus_routing.h"
#include "nt/io_resource.h"
#include "nt/irql.h"
#include "ntctl/fatal.h"

namespace {

// An unsupported bus type has no buses, so the caller's loop does not run and its not-found status
// stands.
ULONG BusCount(INTERFACE_TYPE busType) {
  switch (busType) {
    case Isa:
      return 1;
    case PCIBus:
      return hal::PciBusCount();
    default:
      return 0;
  }
}

// Where the bus would be described: the ISA bus first, then the PCI buses.
std::u16string PathOf(INTERFACE_TYPE busType, ULONG busNumber) {
  // Adapter 0 is the ISA bus, so PCI bus 0 becomes 1 and PCI bus 2 becomes 3.
  const ULONG adapter = busType == PCIBus ? 1 + busNumber : 0;
  std::u16string path = u"\\Registry\\Machine\\Hardware\\Description\\System\\MultifunctionAdapter\\";
  for (char c : std::to_string(adapter)) path += static_cast<char16_t>(c);
  return path;
}

}  // namespace

// Runs the callout for each bus of the type in ascending order, or just for *BusNumber when that
// is given. The result is the last callout's status, or not found if none ran.
NTSTATUS IoQueryDeviceDescription(PINTERFACE_TYPE BusType, PULONG BusNumber, PCONFIGURATION_TYPE ControllerType,
                                  PULONG, PCONFIGURATION_TYPE PeripheralType, PULONG,
                                  PIO_QUERY_DEVICE_ROUTINE CalloutRoutine, PVOID Context) {
  KiCheckIrqlAtMost(PASSIVE_LEVEL, "IoQueryDeviceDescription");
  NT_ASSERT_MSG(BusType != nullptr && ControllerType == nullptr && PeripheralType == nullptr,
                "IoQueryDeviceDescription: this machine describes buses only, not controllers or peripherals");
  NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
  const ULONG count = BusCount(*BusType);
  for (ULONG bus = 0; bus < count; bus++) {
    if (BusNumber != nullptr && *BusNumber != bus) continue;
    std::u16string path = PathOf(*BusType, bus);
    // Lengths are in bytes and leave out the terminator. The string points into `path`, so the
    // callout must copy what it keeps.
    UNICODE_STRING pathName{static_cast<USHORT>(path.size() * sizeof(WCHAR)),
                            static_cast<USHORT>(path.size() * sizeof(WCHAR)), path.data()};
    PKEY_VALUE_FULL_INFORMATION busInformation[3] = {};
    status = CalloutRoutine(Context, &pathName, *BusType, bus, busInformation, CONFIGURATION_TYPE{}, 0, nullptr,
                            CONFIGURATION_TYPE{}, 0, nullptr);
    // The first failing callout ends the walk, and its status goes back unchanged.
    if (!NT_SUCCESS(status)) return status;
  }
  return status;
}
