/*
 * Collects the octets of each call until the test takes them, and drops them with the call when it
 * ends, leaving only its offer and cause.
 */
#include "manual_far_end.h"

#include <utility>

namespace sim::network {

void ManualFarEnd::Received(FarEndCall& call, std::span<const std::uint8_t> octets) {
  std::vector<std::uint8_t>& kept = received_[&call];
  kept.insert(kept.end(), octets.begin(), octets.end());
}

void ManualFarEnd::Ended(FarEndCall& call, const Cause& cause) {
  std::erase(calls_, &call);
  received_.erase(&call);
  ended_.push_back({call.Offer(), cause});
}

std::vector<std::uint8_t> ManualFarEnd::TakeReceived(const FarEndCall& call) {
  auto found = received_.find(&call);
  if (found == received_.end()) return {};
  // Leaves an empty buffer behind, so the next take returns only newer octets.
  return std::exchange(found->second, {});
}

}  // namespace sim::network
