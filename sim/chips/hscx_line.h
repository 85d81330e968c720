// What an HSCX channel exchanges with its B channel on the S0 line: in every
// octet time (8,000 per second) it hands over the octet it sends and takes the
// octet the line brings it in the same time slot. `at` is the slot's time on
// the chip's clock, which a clock running late may reach after the fact.
#pragma once

#include "chip_bus.h"
#include "core/scheduler.h"

namespace sim {

enum class HscxChannelId { A = 0, B = 1 };

class HscxLine {
 public:
  virtual ~HscxLine() = default;
  virtual UCHAR ExchangeOctet(HscxChannelId channel, SimTime at, UCHAR sent) = 0;
};

}  // namespace sim
