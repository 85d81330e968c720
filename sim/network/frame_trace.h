// A readable line per D-channel frame, for tests and logs:
//   "1.000250 A TE->NT SAPI 0 TEI 64 cmd I N(S)=0 N(R)=0 | SETUP cr=1"
// A frame a fault met ends in the fault: " [fault: dropped]".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frame_observer.h"

namespace sim::network {

// Describes one frame; `fromNetwork` decides whether its C/R bit marks a command or a response.
std::string DescribeFrame(std::span<const std::uint8_t> frame, bool fromNetwork);

class FrameTrace : public FrameObserver {
 public:
  void DFrameSeen(const ObservedDFrame& frame) override;
  const std::vector<std::string>& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

}  // namespace sim::network
