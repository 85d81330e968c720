// What a board needs of the machine: claims on the buses and its interrupt
// line. The machine's buses answer in normal running; tests put a recorder
// in their place to watch claims and the line without a platform.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "ntctl/bus.h"
#include "ntctl/interrupt_line.h"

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
  // Boards may share an IRQ, so each one drives it as a source of its own.
  virtual void SetInterrupt(ntctl::BusDevice& device, ULONG irq, bool asserted) = 0;
};

// The machine's own buses.
class MachineBoardHost : public BoardHost {
 public:
  void ClaimPorts(ntctl::BusDevice& device, ntctl::PortRange range) override;
  void ClaimMemory(ntctl::BusDevice& device, ULONGLONG physical, ULONGLONG length) override;
  void ReleaseMemory(ntctl::BusDevice& device) override;
  void PlacePci(ntctl::BusDevice& device, ntctl::PciLocation location) override;
  void Remove(ntctl::BusDevice& device) override;
  void SetInterrupt(ntctl::BusDevice& device, ULONG irq, bool asserted) override;

 private:
  // A board's source exists while the board asserts its line.
  std::mutex sourcesLock_;
  std::map<std::pair<ntctl::BusDevice*, ULONG>, std::unique_ptr<ntctl::InterruptSource>> sources_;
};

}  // namespace sim
