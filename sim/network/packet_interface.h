// The network's end of one DTE/DCE packet interface: the packet layer over
// one SAPI 16 data link of a line. It restarts the interface when the link
// comes up, keeps the logical channels, checks every packet before a
// channel sees it, and answers a packet it cannot take with a diagnostic.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/scheduler.h"
#include "packet_call_end.h"
#include "virtual_circuit.h"
#include "x25_packet.h"

namespace sim::network {

enum class RestartState : std::uint8_t {
  Restarting,  // the network's restart indication is with the DTE
  Ready,
};

class PacketInterface : private CircuitOwner {
 public:
  using Transmit = std::function<void(std::vector<std::uint8_t>)>;

  // Sends the restart indication at once.
  PacketInterface(Scheduler& scheduler, const PacketLayerConfig& config, PacketRouter& router, Transmit transmit);
  ~PacketInterface() override;
  PacketInterface(const PacketInterface&) = delete;
  PacketInterface& operator=(const PacketInterface&) = delete;

  // A packet (the information field of an I frame) from the DTE.
  void Receive(std::span<const std::uint8_t> bytes);
  // An incoming call on the lowest free channel; null with the clearing
  // cause when the interface cannot take it.
  PacketCallEnd* Offer(PacketCallEnd& caller, const PacketCallOffer& offer, std::uint8_t& cause);
  // The link went away: every call is cleared towards its far end.
  void LinkLost();

  RestartState Restart() const { return restart_; }
  // The circuit on a channel; null when the channel is free.
  const VirtualCircuit* Circuit(std::uint16_t lcn) const;

 private:
  void SendToDte(const X25Packet& packet) override { transmit_(EncodeX25Packet(packet)); }
  Scheduler& GetScheduler() override { return scheduler_; }
  const PacketLayerConfig& Config() const override { return config_; }

  void Handle(const X25Packet& packet);
  void HandleRestart(const X25Packet& packet);
  void CallRequest(const X25Packet& packet);
  void ReadyChannelPacket(const X25Packet& packet);
  void SendDiagnostic(std::uint8_t diagnostic, std::span<const std::uint8_t> bytes);
  void SendRestartIndication(std::uint8_t cause, std::uint8_t diagnostic);
  void AbandonCircuits();
  void StartT10();
  VirtualCircuit& AddCircuit(std::uint16_t lcn, CircuitState state);

  Scheduler& scheduler_;
  const PacketLayerConfig& config_;
  PacketRouter& router_;
  Transmit transmit_;
  RestartState restart_ = RestartState::Restarting;
  std::map<std::uint16_t, std::unique_ptr<VirtualCircuit>> circuits_;
  std::optional<Scheduler::EventId> t10_;
};

}  // namespace sim::network
