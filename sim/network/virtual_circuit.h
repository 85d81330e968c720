// One logical channel of a packet interface at the network (DCE) side:
// call set-up in either direction, data with flow control, reset and
// clearing, towards the DTE on the channel and the far end of its call.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "core/scheduler.h"
#include "packet_call_end.h"
#include "x25_packet.h"

namespace sim::network {

// What a circuit needs of its interface.
class CircuitOwner {
 public:
  virtual ~CircuitOwner() = default;
  virtual void SendToDte(const X25Packet& packet) = 0;
  virtual Scheduler& GetScheduler() = 0;
  virtual const PacketLayerConfig& Config() const = 0;
};

enum class CircuitState : std::uint8_t {
  DteWaiting,    // the DTE's call request is with the far end
  DceWaiting,    // the network's incoming call is with the DTE
  DataTransfer,
  DceClearing,   // the network's clear indication is with the DTE
  Finished,      // the channel is free again
};

class VirtualCircuit : public PacketCallEnd {
 public:
  VirtualCircuit(CircuitOwner& owner, std::uint16_t lcn, CircuitState state);
  ~VirtualCircuit() override;
  VirtualCircuit(const VirtualCircuit&) = delete;
  VirtualCircuit& operator=(const VirtualCircuit&) = delete;

  // A packet from the DTE on this channel.
  void Receive(const X25Packet& packet);
  // The network's incoming call to the DTE.
  void Offer(const PacketCallOffer& offer);
  // Clear indication to the DTE with `cause` and `diagnostic`; the far end,
  // if any, is cleared with `farCause`.
  void ClearDte(std::uint8_t cause, std::uint8_t diagnostic, std::optional<std::uint8_t> farCause);
  // The interface restarts or lost its link: the far end is cleared with
  // `cause` and the channel is free without a packet to the DTE.
  void Abandon(std::uint8_t cause);

  void FarAccepted() override;
  void FarCleared(std::uint8_t cause, std::uint8_t diagnostic) override;
  void FarData(PacketData data) override;
  void FarReset(std::uint8_t cause, std::uint8_t diagnostic) override;
  void FarTook() override;
  std::size_t Waiting() const override { return waiting_.size(); }

  CircuitState State() const { return state_; }
  std::uint16_t Lcn() const { return lcn_; }
  bool OwnBusy() const { return ownBusy_; }
  bool DteBusy() const { return dteBusy_; }

  using Action = void (VirtualCircuit::*)(const X25Packet&);
  struct Transition {
    CircuitState state;
    std::optional<PacketType> type;  // none: any other packet
    Action action;
    CircuitState next;
  };

 private:
  static const Transition TRANSITIONS[];

  // Actions of the table.
  void Ignore(const X25Packet&) {}
  void Connect(const X25Packet& packet);
  void ConfirmClear(const X25Packet& packet);
  void ErrorClear(const X25Packet& packet);
  void ErrorReset(const X25Packet& packet);
  void ReceiveData(const X25Packet& packet);
  void DteReady(const X25Packet& packet);
  void DteNotReady(const X25Packet& packet);
  void ConfirmReset(const X25Packet& packet);

  // Takes the DTE's P(R); false (after resetting) when it is out of range.
  bool TakePr(std::uint8_t pr);
  void ResetDte(std::uint8_t cause, std::uint8_t diagnostic, std::optional<std::uint8_t> farCause);
  void ResetVariables();
  void SendWaiting();
  void SendReceiverState();
  void Send(X25Packet packet);
  void StartTimer(SimTime delay, void (VirtualCircuit::*expired)());
  void StopTimer();
  void T11Expired();
  void T13Expired();

  CircuitOwner& owner_;
  std::uint16_t lcn_;
  CircuitState state_;
  std::deque<PacketData> waiting_;  // for the DTE, not yet sent
  std::uint8_t vs_ = 0;     // next P(S) to the DTE
  std::uint8_t acked_ = 0;  // the DTE's last P(R)
  std::uint8_t vr_ = 0;     // next P(S) expected from the DTE
  bool dteBusy_ = false;
  bool ownBusy_ = false;
  std::optional<Scheduler::EventId> timer_;
};

}  // namespace sim::network
