// A far end whose calls wait for the test: each offered call is kept until
// the test answers, refuses or clears it through the call, at the moment it
// chooses, and the octets each call receives are kept for the test to take.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "far_end.h"

namespace sim::network {

class ManualFarEnd : public FarEnd {
 public:
  struct EndedCall {
    CallOffer offer;
    Cause cause;
  };

  void Offered(FarEndCall& call) override { calls_.push_back(&call); }
  void Received(FarEndCall& call, std::span<const std::uint8_t> octets) override;
  void Ended(FarEndCall& call, const Cause& cause) override;

  // The calls not yet ended, oldest first; null when there is none.
  const std::vector<FarEndCall*>& Calls() const { return calls_; }
  FarEndCall* Latest() const { return calls_.empty() ? nullptr : calls_.back(); }
  // What `call` received since the last time, the line's idle fill included.
  std::vector<std::uint8_t> TakeReceived(const FarEndCall& call);
  const std::vector<EndedCall>& EndedCalls() const { return ended_; }

 private:
  std::vector<FarEndCall*> calls_;
  std::map<const FarEndCall*, std::vector<std::uint8_t>> received_;
  std::vector<EndedCall> ended_;
};

}  // namespace sim::network
