/*
 * Keeps one packet interface for each TEI whose link is up: establishing a link creates it, and
 * releasing the link removes it. Received octets go to the interface of their TEI and are dropped
 * when there is none, while outgoing packets return through a callback to the attached data link
 * layer.
 */
#include "packet_handler.h"

#include <utility>

namespace sim::network {

PacketHandler::PacketHandler(Scheduler& scheduler, PacketLayerConfig config, PacketRouter& router)
    : scheduler_(scheduler), config_(std::move(config)), router_(router) {}

// A link established again restarts its interface: the calls on the old one end.
void PacketHandler::DlEstablished(std::uint8_t tei) {
  DlReleased(tei);
  if (!config_.enabled) return;
  interfaces_[tei] = std::make_unique<PacketInterface>(
      scheduler_, config_, router_, [this, tei](std::vector<std::uint8_t> packet) {
        // Packets are dropped until AttachDataLinks has been called. The callback holds this, so
        // the handler must stay in place while its interfaces live.
        if (layer2_ != nullptr) layer2_->DataRequest(SAPI_PACKET, tei, std::move(packet));
      });
}

void PacketHandler::DlReleased(std::uint8_t tei) {
  auto found = interfaces_.find(tei);
  if (found == interfaces_.end()) return;
  // The interface leaves the map before LinkLost runs, so nothing that call sets off can find it
  // or offer it a call, while ending keeps it alive until the function returns.
  std::unique_ptr<PacketInterface> ending = std::move(found->second);
  interfaces_.erase(found);
  ending->LinkLost();
}

void PacketHandler::DlData(std::uint8_t tei, std::span<const std::uint8_t> bytes) {
  auto found = interfaces_.find(tei);
  if (found != interfaces_.end()) found->second->Receive(bytes);
}

PacketCallEnd* PacketHandler::Offer(PacketCallEnd& caller, const PacketCallOffer& offer, std::uint8_t& cause) {
  // This cause stands when no interface is ready. The first ready one decides alone: if it
  // refuses, no other is tried.
  cause = CLEAR_OUT_OF_ORDER;
  for (auto& [tei, packetInterface] : interfaces_) {
    if (packetInterface->Restart() != RestartState::Ready) continue;
    return packetInterface->Offer(caller, offer, cause);
  }
  return nullptr;
}

const PacketInterface* PacketHandler::Interface(std::uint8_t tei) const {
  auto found = interfaces_.find(tei);
  return found == interfaces_.end() ? nullptr : found->second.get();
}

}  // namespace sim::network
