#include "board_host.h"
#include "ntctl/interrupt_line.h"

namespace sim {

void MachineBoardHost::ClaimPorts(ntctl::BusDevice& device, ntctl::PortRange range) {
  ntctl::Bus::Machine().ClaimPorts(device, range);
}

void MachineBoardHost::ClaimMemory(ntctl::BusDevice& device, ULONGLONG physical,
                                   ULONGLONG length) {
  ntctl::Bus::Machine().ClaimMemory(device, physical, length);
}

void MachineBoardHost::ReleaseMemory(ntctl::BusDevice& device) {
  ntctl::Bus::Machine().ReleaseMemory(device);
}

void MachineBoardHost::PlacePci(ntctl::BusDevice& device, ntctl::PciLocation location) {
  ntctl::Bus::Machine().PlacePci(device, location);
}

void MachineBoardHost::Remove(ntctl::BusDevice& device) { ntctl::Bus::Machine().Remove(device); }

void MachineBoardHost::SetInterrupt(ULONG irq, bool asserted) {
  ntctl::InterruptLine& line = ntctl::Bus::Machine().IrqLine(irq);
  if (asserted) {
    line.Raise();
  } else {
    line.Lower();
  }
}

}  // namespace sim
