#include "d_channel_faults.h"

namespace sim::network {

void DChannelFaults::Arm(const DFrameFault& fault) {
  armed_.push_back(Armed{fault, 0, std::mt19937(fault.selection.seed), false});
}

bool DChannelFaults::Selects(Armed& armed) {
  const FaultSelection& selection = armed.fault.selection;
  ++armed.seen;
  switch (selection.kind) {
    case FaultSelection::Kind::Nth:
      if (armed.spent || armed.seen != selection.nth) return false;
      armed.spent = true;
      return true;
    case FaultSelection::Kind::Probability:
      // Drawn as a 32-bit number, so a seed gives the same frames on every build.
      return static_cast<double>(armed.random()) < selection.probability * 4294967296.0;
    case FaultSelection::Kind::All:
      return true;
  }
  return false;
}

std::optional<DFrameFault> DChannelFaults::Next(FaultDirection direction) {
  std::optional<DFrameFault> chosen;
  for (Armed& armed : armed_) {
    if (armed.fault.direction != direction) continue;
    // Every fault counts the frame, also when an earlier one took it.
    if (Selects(armed) && !chosen) chosen = armed.fault;
  }
  if (chosen) ++fired_[chosen->action];
  return chosen;
}

int DChannelFaults::Fired(DFrameFaultAction action) const {
  auto found = fired_.find(action);
  return found == fired_.end() ? 0 : found->second;
}

}  // namespace sim::network
