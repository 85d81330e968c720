/*
 * Gathers the terminals' octets per slot; the first exchange with a new slot number passes on the
 * finished octet and fetches the next one from the network.
 */
#include "b_channel_bus.h"

#include <span>

namespace sim::line {

UCHAR BChannelBus::Exchange(std::int64_t slot, UCHAR sent) {
  if (slot != slot_) {
    // No frame is open at the start or after Stop, so there is nothing to pass on.
    if (slot_ >= 0) port_.FromTerminal(std::span<const UCHAR>(&fromTerminals_, 1));
    slot_ = slot;
    fromTerminals_ = IDLE;
    UCHAR octet = IDLE;
    toTerminals_ = port_.ToTerminal(std::span<UCHAR>(&octet, 1)) == 1 ? octet : IDLE;
  }
  fromTerminals_ &= sent;
  return toTerminals_;
}

}  // namespace sim::line
