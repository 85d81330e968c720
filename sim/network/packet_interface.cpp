#include "packet_interface.h"

#include <algorithm>
#include <utility>

namespace sim::network {
namespace {

constexpr std::uint8_t RESTART_LOCAL_PROCEDURE_ERROR = 0x01;
constexpr std::uint8_t DIAG_STATE_R1 = 17;
constexpr std::uint8_t DIAG_RESTART_INDICATION_TIMER = 52;
// A diagnostic packet repeats the first octets of the packet it is about.
constexpr std::size_t DIAGNOSED_OCTETS = 3;

}  // namespace

PacketInterface::PacketInterface(Scheduler& scheduler, const PacketLayerConfig& config, PacketRouter& router,
                                 Transmit transmit)
    : scheduler_(scheduler), config_(config), router_(router), transmit_(std::move(transmit)) {
  SendRestartIndication(RESTART_NETWORK_OPERATIONAL, DIAG_NONE);
}

PacketInterface::~PacketInterface() {
  if (t10_) scheduler_.Cancel(*t10_);
}

const VirtualCircuit* PacketInterface::Circuit(std::uint16_t lcn) const {
  auto found = circuits_.find(lcn);
  return found == circuits_.end() ? nullptr : found->second.get();
}

void PacketInterface::Receive(std::span<const std::uint8_t> bytes) {
  X25Decoded decoded = DecodeX25Packet(bytes);
  if (!decoded.packet) {
    // While restarting the network takes nothing but restart packets.
    if (restart_ == RestartState::Ready) SendDiagnostic(decoded.diagnostic, bytes);
    return;
  }
  Handle(*decoded.packet);
  std::erase_if(circuits_, [](const auto& entry) { return entry.second->State() == CircuitState::Finished; });
}

void PacketInterface::Handle(const X25Packet& packet) {
  if (packet.type == PacketType::RestartRequest || packet.type == PacketType::RestartConfirmation) {
    HandleRestart(packet);
    return;
  }
  // A DTE sends no diagnostic packets; while restarting the rest is discarded.
  if (restart_ == RestartState::Restarting || packet.type == PacketType::Diagnostic) return;
  if (packet.lcn == LCN_RESTART || packet.lcn > config_.channels) {
    SendDiagnostic(DIAG_UNASSIGNED_CHANNEL, EncodeX25Packet(packet));
    return;
  }
  auto found = circuits_.find(packet.lcn);
  if (found != circuits_.end()) {
    found->second->Receive(packet);
    return;
  }
  ReadyChannelPacket(packet);
}

void PacketInterface::HandleRestart(const X25Packet& packet) {
  if (restart_ == RestartState::Restarting) {
    // A confirmation, or the DTE's own request crossing ours: either ends the restart.
    if (t10_) scheduler_.Cancel(*t10_);
    t10_.reset();
    restart_ = RestartState::Ready;
    return;
  }
  if (packet.type == PacketType::RestartConfirmation) {
    AbandonCircuits();
    SendRestartIndication(RESTART_LOCAL_PROCEDURE_ERROR, DIAG_STATE_R1);
    return;
  }
  AbandonCircuits();
  transmit_(EncodeX25Packet(MakeX25Packet(PacketType::RestartConfirmation, LCN_RESTART)));
}

// A packet on a free channel: a call request opens it, a clear request is
// confirmed, anything else is cleared as an error.
void PacketInterface::ReadyChannelPacket(const X25Packet& packet) {
  switch (packet.type) {
    case PacketType::CallRequest:
      CallRequest(packet);
      return;
    case PacketType::ClearRequest:
      SendToDte(MakeX25Packet(PacketType::ClearConfirmation, packet.lcn));
      return;
    default:
      AddCircuit(packet.lcn, CircuitState::DceClearing)
          .ClearDte(CLEAR_LOCAL_PROCEDURE_ERROR, DIAG_INVALID_PACKET_TYPE, std::nullopt);
      return;
  }
}

// The network, not the DTE, says who calls: the line's own address, when it
// has one, replaces whatever the DTE wrote.
void PacketInterface::CallRequest(const X25Packet& packet) {
  VirtualCircuit& circuit = AddCircuit(packet.lcn, CircuitState::DteWaiting);
  PacketCallOffer offer{packet.called, config_.dteAddress.empty() ? packet.calling : config_.dteAddress,
                        packet.userData};
  std::uint8_t cause = CLEAR_NOT_OBTAINABLE;
  if (router_.RoutePacketCall(circuit, offer, cause) == nullptr) circuit.ClearDte(cause, DIAG_NONE, std::nullopt);
}

PacketCallEnd* PacketInterface::Offer(PacketCallEnd& caller, const PacketCallOffer& offer, std::uint8_t& cause) {
  if (restart_ != RestartState::Ready) {
    cause = CLEAR_OUT_OF_ORDER;
    return nullptr;
  }
  for (std::uint16_t lcn = 1; lcn <= config_.channels; ++lcn) {
    if (circuits_.count(lcn) != 0) continue;
    VirtualCircuit& circuit = AddCircuit(lcn, CircuitState::DceWaiting);
    circuit.LinkTo(caller);
    circuit.Offer(offer);
    return &circuit;
  }
  cause = CLEAR_NUMBER_BUSY;
  return nullptr;
}

void PacketInterface::LinkLost() { AbandonCircuits(); }

// Every call ends; a far end on this same interface is gone with it and
// hears nothing.
void PacketInterface::AbandonCircuits() {
  std::map<std::uint16_t, std::unique_ptr<VirtualCircuit>> ending;
  ending.swap(circuits_);
  for (auto& [lcn, circuit] : ending) {
    for (auto& [otherLcn, other] : ending) {
      if (circuit->Far() == other.get()) circuit->Unlink();
    }
  }
  for (auto& [lcn, circuit] : ending) circuit->Abandon(CLEAR_OUT_OF_ORDER);
}

void PacketInterface::SendDiagnostic(std::uint8_t diagnostic, std::span<const std::uint8_t> bytes) {
  X25Packet packet = MakeX25Packet(PacketType::Diagnostic, LCN_RESTART);
  packet.diagnostic = diagnostic;
  packet.userData.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(bytes.size(), DIAGNOSED_OCTETS)));
  SendToDte(packet);
}

void PacketInterface::SendRestartIndication(std::uint8_t cause, std::uint8_t diagnostic) {
  restart_ = RestartState::Restarting;
  SendToDte(MakeX25Cause(PacketType::RestartRequest, LCN_RESTART, cause, diagnostic));
  StartT10();
}

// Unanswered, the restart indication goes again until the DTE confirms.
void PacketInterface::StartT10() {
  if (t10_) scheduler_.Cancel(*t10_);
  t10_ = scheduler_.ScheduleAfter(config_.t10, [this] {
    t10_.reset();
    SendRestartIndication(RESTART_LOCAL_PROCEDURE_ERROR, DIAG_RESTART_INDICATION_TIMER);
  });
}

VirtualCircuit& PacketInterface::AddCircuit(std::uint16_t lcn, CircuitState state) {
  auto& circuit = circuits_[lcn];
  circuit = std::make_unique<VirtualCircuit>(static_cast<CircuitOwner&>(*this), lcn, state);
  return *circuit;
}

}  // namespace sim::network
