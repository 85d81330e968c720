// Sees every D-channel frame a line carries, in both directions.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/scheduler.h"

namespace sim::network {

class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  virtual void FrameSeen(const std::string& line, bool fromNetwork, SimTime time,
                         std::span<const std::uint8_t> frame) = 0;
};

}  // namespace sim::network
