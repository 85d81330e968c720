// The D-channel faults armed on one line: each frame that passes in a
// direction is counted by every fault of that direction, and the first
// fault that selects it decides what happens to it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "fault_rules.h"

namespace sim::network {

class DChannelFaults {
 public:
  void Arm(const DFrameFault& fault);
  // The fault the next frame in `direction` meets, or none; counts it as fired.
  std::optional<DFrameFault> Next(FaultDirection direction);
  // How often faults of this kind fired.
  int Fired(DFrameFaultAction action) const;

 private:
  struct Armed {
    DFrameFault fault;
    std::uint32_t seen = 0;
    std::mt19937 random;
    bool spent = false;
  };
  static bool Selects(Armed& armed);

  std::vector<Armed> armed_;
  std::map<DFrameFaultAction, int> fired_;
};

}  // namespace sim::network
