// Where a line meets the exchange. The line hands the port the D-channel
// frames the terminals send and tells it when layer 1 comes and goes; the
// port gives the line the frames for the terminals, asks it to activate
// layer 1 when a call arrives for an idle line, and offers one octet
// connection per B channel for the line to pace.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "b_channel_port.h"
#include "call_control.h"
#include "data_link_layer.h"
#include "frame_observer.h"
#include "protocol_variant.h"
#include "spid_procedures.h"

namespace sim::network {

struct LineConfig {
  std::string name;
  std::vector<std::string> numbers;
  bool pointToPoint = false;
  std::vector<std::uint8_t> fixedTeis;
  ProtocolVariant variant = ProtocolVariant::Dss1;
  LapdParameters signalling{};
  CallTimers timers{};
  // The SPIDs the terminals may give, and how the network answers each.
  std::vector<SpidSetting> spids{};
};

// What the line does for the port.
class LineSide {
 public:
  virtual ~LineSide() = default;
  // A whole frame (without FCS) for the terminals. The line sends it at its
  // own pace and does not call back into the port from inside this call.
  virtual void TransmitFrame(std::vector<std::uint8_t> frame) = 0;
  // The network has frames for an idle line; the line answers with
  // LinePort::Layer1Activated once layer 1 is up.
  virtual void ActivateLayer1() = 0;
};

class LinePort {
 public:
  LinePort(Scheduler& scheduler, LineConfig config, CallRouter& router);

  void Attach(LineSide* side) { side_ = side; }
  // A whole frame (without FCS) a terminal sent.
  void ReceiveFrame(std::span<const std::uint8_t> frame);
  void Layer1Activated();
  void Layer1Deactivated();
  // Channel 1 or 2.
  BChannelPort& BChannel(std::uint8_t channel) { return channels_.at(channel - 1); }

  void AddObserver(FrameObserver* observer) { observers_.push_back(observer); }
  const LineConfig& Config() const { return config_; }
  CallControl& Calls() { return calls_; }
  DataLinkLayer& DataLinks() { return links_; }

 private:
  void Transmit(std::vector<std::uint8_t> frame);
  void Observe(bool fromNetwork, std::span<const std::uint8_t> frame);

  Scheduler& scheduler_;
  LineConfig config_;
  LineSide* side_ = nullptr;
  bool active_ = false;
  bool activationAsked_ = false;
  std::deque<std::vector<std::uint8_t>> waiting_;  // frames held until layer 1 is up
  std::vector<FrameObserver*> observers_;
  std::array<BChannelPort, 2> channels_;
  CallControl calls_;
  DataLinkLayer links_;
};

}  // namespace sim::network
