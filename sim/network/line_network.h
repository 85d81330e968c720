// What a line and the network it hangs on say to each other. The line
// implements LineSide; the network of the line implements LineNetwork and
// one BChannelNetwork per B channel. In one process the exchange's LinePort
// and BChannelPort serve them directly; a line can also reach a network in
// another process over a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "chips/receive_fault.h"

namespace sim::network {

// What the line does for the network.
class LineSide {
 public:
  virtual ~LineSide() = default;
  // A whole frame (without FCS) for the terminals, which their receivers
  // take with `fault`. The line sends it at its own pace and does not call
  // back into the network from inside this call.
  virtual void TransmitFrame(std::vector<std::uint8_t> frame, ReceiveFault fault) = 0;
  // The network has frames for an idle line; the line answers with
  // LineNetwork::Layer1Activated once layer 1 is up.
  virtual void ActivateLayer1() = 0;
  // The network lets the idle line go; the line answers with
  // LineNetwork::Layer1Deactivated.
  virtual void DeactivateLayer1() = 0;
};

// One B channel as the line paces it: once per frame of the bus.
class BChannelNetwork {
 public:
  virtual ~BChannelNetwork() = default;
  // Octets the terminals sent on this channel.
  virtual void FromTerminal(std::span<const std::uint8_t> octets) = 0;
  // Fills `out` from what waits for the terminals; returns how many octets it took.
  virtual std::size_t ToTerminal(std::span<std::uint8_t> out) = 0;
};

// The network of one line, as the line sees it.
class LineNetwork {
 public:
  virtual ~LineNetwork() = default;
  virtual void Attach(LineSide* side) = 0;
  // A whole frame (without FCS) a terminal sent.
  virtual void ReceiveFrame(std::span<const std::uint8_t> frame) = 0;
  virtual void Layer1Activated() = 0;
  virtual void Layer1Deactivated() = 0;
  // Channel 1 or 2.
  virtual BChannelNetwork& BChannel(std::uint8_t channel) = 0;
};

}  // namespace sim::network
