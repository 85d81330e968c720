// What a board needs of the machine: claims on the buses and its interrupt
// line. The machine's buses answer in normal running; tests put a recorder
// in their place to watch claims and the line without a platform.
#pragma once

#include "ntctl/bus.h"

namespace sim {

class BoardHost {
 public:
  virtual ~BoardHost() = default;
  virtual void ClaimPorts(ntctl::BusDevice& device, ntctl::PortRange range) = 0;
  virtual void ClaimMemory(ntctl::BusDevice& device, ULONGLONG physical, ULONGLONG length) = 0;
  virtual void ReleaseMemory(ntctl::BusDevice& device) = 0;
  virtual void PlacePci(ntctl::BusDevice& device, ntctl::PciLocation location) = 0;
  virtual void Remove(ntctl::BusDevice& device) = 0;
  // Drives the board's output onto IRQ `irq`; called on every change only.
  virtual void SetInterrupt(ULONG irq, bool asserted) = 0;
};

// The machine's own buses.
class MachineBoardHost : public BoardHost {
 public:
  void ClaimPorts(ntctl::BusDevice& device, ntctl::PortRange range) override;
  void ClaimMemory(ntctl::BusDevice& device, ULONGLONG physical, ULONGLONG length) override;
  void ReleaseMemory(ntctl::BusDevice& device) override;
  void PlacePci(ntctl::BusDevice& device, ntctl::PciLocation location) override;
  void Remove(ntctl::BusDevice& device) override;
  void SetInterrupt(ULONG irq, bool asserted) override;
};

}  // namespace sim
