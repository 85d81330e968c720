// The network's packet handler for one line: a DTE/DCE packet interface on
// each SAPI 16 data link of the line (fixed or automatic TEI), made when the
// link is established and ended when it goes away.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "core/scheduler.h"
#include "data_link_layer.h"
#include "packet_call_end.h"
#include "packet_interface.h"

namespace sim::network {

class PacketHandler {
 public:
  PacketHandler(Scheduler& scheduler, PacketLayerConfig config, PacketRouter& router);

  void AttachDataLinks(DataLinkLayer& layer2) { layer2_ = &layer2; }

  void DlEstablished(std::uint8_t tei);
  void DlReleased(std::uint8_t tei);
  void DlData(std::uint8_t tei, std::span<const std::uint8_t> bytes);

  // A call to the line's address, on the first restarted interface; null
  // with the clearing cause when none takes it.
  PacketCallEnd* Offer(PacketCallEnd& caller, const PacketCallOffer& offer, std::uint8_t& cause);

  const PacketLayerConfig& Config() const { return config_; }
  // The interface on the link of `tei`; null when that link is not established.
  const PacketInterface* Interface(std::uint8_t tei) const;

 private:
  Scheduler& scheduler_;
  PacketLayerConfig config_;
  PacketRouter& router_;
  DataLinkLayer* layer2_ = nullptr;
  std::map<std::uint8_t, std::unique_ptr<PacketInterface>> interfaces_;
};

}  // namespace sim::network
