// What the ISAC-S hands to the S0 line: the C/I command it sends and each
// D-channel frame it has sent, without the FCS (the line carries frames whole).
// The line answers through IsacS::LineIndication and IsacS::LineFrame.
#pragma once

#include <span>

#include "chip_bus.h"

namespace sim {

class IsacLine {
 public:
  virtual ~IsacLine() = default;
  // Every CIX0 write, as the 4-bit C/I code.
  virtual void OnCommand(UCHAR code) = 0;
  virtual void OnFrame(std::span<const UCHAR> frame) = 0;
};

}  // namespace sim
