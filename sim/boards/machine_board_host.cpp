/*
 * Passes a board's claims for ports, memory and PCI slots on to the machine-wide bus. Interrupt
 * levels are the exception: they are kept here as one owned source per device and line, so
 * lowering a line means destroying its source.
 */
#include "board_host.h"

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

void MachineBoardHost::SetInterrupt(ntctl::BusDevice& device, ULONG irq, bool asserted) {
  std::lock_guard guard(sourcesLock_);
  const auto key = std::make_pair(&device, irq);
  if (!asserted) {
    sources_.erase(key);  // the source lowers its part of the line as it goes
    return;
  }
  // A new key yields an empty pointer, filled on the first raise; later raises reuse the same
  // source, so one erase is enough to lower it.
  auto& source = sources_[key];
  if (!source) source = std::make_unique<ntctl::InterruptSource>(ntctl::Bus::Machine().IrqLine(irq));
  source->Raise();
}

}  // namespace sim
