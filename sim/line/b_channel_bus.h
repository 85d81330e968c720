// One B channel of the bus between the terminals' HSCX channels and the
// network's port. Every terminal's channel uses the same time slot: in each
// frame (8,000 a second) all of them receive the one octet the network sent,
// and what they send meets on the wire, where a binary one is no signal, so
// the network receives the AND of their octets. A terminal that does not use
// the channel sends ones and disturbs nothing.
#pragma once

#include <cstdint>

#include "chips/chip_bus.h"
#include "core/scheduler.h"
#include "network/line_network.h"

namespace sim::line {

class BChannelBus {
 public:
  static constexpr UCHAR IDLE = 0xFF;
  static constexpr SimTime FRAME_TIME = kSecond / 8000;

  explicit BChannelBus(network::BChannelNetwork& port) : port_(port) {}

  // One terminal's exchange in frame `slot`. The network hears a frame's
  // octet once the next frame begins, when no terminal can add to it.
  UCHAR Exchange(std::int64_t slot, UCHAR sent);
  // The bus stops carrying: what was sent in the open frame is lost.
  void Stop() { slot_ = -1; }

 private:
  network::BChannelNetwork& port_;
  std::int64_t slot_ = -1;
  UCHAR fromTerminals_ = IDLE;
  UCHAR toTerminals_ = IDLE;
};

}  // namespace sim::line
