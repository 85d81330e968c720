// Sees every D-channel frame a line carries and every HDLC frame found on
// its B channels, in both directions, with what an injected fault did to it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/scheduler.h"
#include "capture_types.h"
#include "line_config.h"

namespace sim::network {

struct ObservedDFrame {
  const LineConfig& line;
  bool fromNetwork;
  SimTime time;
  std::span<const std::uint8_t> octets;  // without FCS
  std::string_view fault;                // empty when none met the frame
};

struct ObservedBFrame {
  const LineConfig& line;
  std::uint8_t channel;  // 1 or 2
  BChannelCapture kind;
  bool fromNetwork;
  SimTime time;
  std::span<const std::uint8_t> octets;  // without FCS
  bool fcsGood;
  std::string_view fault;
};

class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  virtual void DFrameSeen(const ObservedDFrame& frame) = 0;
  virtual void BFrameSeen(const ObservedBFrame&) {}
};

}  // namespace sim::network
