// A terminal as the line drives it: the C/I indication its ISAC shows and
// the D-channel frames its ISAC receives, with the fault the network laid on each. A board implements it by taking its
// own lock around the chip calls.
#pragma once

#include <span>

#include "chips/chip_bus.h"
#include "chips/receive_fault.h"

namespace sim::line {

class TerminalSide {
 public:
  virtual ~TerminalSide() = default;
  virtual void Indicate(UCHAR code) = 0;
  virtual void DeliverFrame(std::span<const UCHAR> frame, ReceiveFault fault) = 0;
};

}  // namespace sim::line
