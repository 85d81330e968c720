// The line's side of one B channel. The line hands over the octets the
// terminal sent and takes the octets for the terminal at its own pace; the
// exchange joins the port to the other end of the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "octet_endpoint.h"

namespace sim::network {

class BChannelPort : public OctetEndpoint {
 public:
  // Octets the terminal sent on this channel; lost when nothing is joined,
  // as on an idle channel.
  void FromTerminal(std::span<const std::uint8_t> octets) { Send(octets); }
  // Fills `out` from what waits for the terminal; returns how many octets it took.
  std::size_t ToTerminal(std::span<std::uint8_t> out);
  // The channel is given back: what still waits belongs to the old call.
  void Release();

  void Deliver(std::span<const std::uint8_t> octets) override;

 private:
  std::deque<std::uint8_t> toTerminal_;
};

}  // namespace sim::network
