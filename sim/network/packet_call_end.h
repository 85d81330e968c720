// The two ends of a virtual call through the network's packet handler: a
// logical channel of a line's packet interface, or a scripted DTE of the
// exchange. Each end tells the other what its DTE did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/scheduler.h"

namespace sim::network {

struct PacketCallOffer {
  std::string called;
  std::string calling;
  std::vector<std::uint8_t> userData;
};

struct PacketData {
  bool q = false;
  bool more = false;
  std::vector<std::uint8_t> bytes;
};

class PacketCallEnd {
 public:
  virtual ~PacketCallEnd() { Unlink(); }

  virtual void FarAccepted() = 0;
  virtual void FarCleared(std::uint8_t cause, std::uint8_t diagnostic) = 0;
  virtual void FarData(PacketData data) = 0;
  virtual void FarReset(std::uint8_t cause, std::uint8_t diagnostic) = 0;
  // The far end passed data on to its DTE, so it holds less.
  virtual void FarTook() = 0;
  // Data waiting for this end's DTE.
  virtual std::size_t Waiting() const = 0;

  void LinkTo(PacketCallEnd& far) {
    far_ = &far;
    far.far_ = this;
  }
  // Both ends forget each other; what one does no longer reaches the other.
  void Unlink() {
    if (far_ != nullptr) far_->far_ = nullptr;
    far_ = nullptr;
  }
  PacketCallEnd* Far() const { return far_; }

 private:
  PacketCallEnd* far_ = nullptr;
};

class PacketRouter {
 public:
  virtual ~PacketRouter() = default;
  // The end that takes a call to `offer.called`, linked to `caller`; null,
  // with the clearing cause in `cause`, when none does.
  virtual PacketCallEnd* RoutePacketCall(PacketCallEnd& caller, const PacketCallOffer& offer, std::uint8_t& cause) = 0;
};

struct PacketLayerConfig {
  // Off: the line's SAPI 16 links carry frames but no packet layer.
  bool enabled = false;
  // The line's DTE address; calls to it reach the line's first restarted
  // packet interface. Empty: the line takes no calls.
  std::string dteAddress;
  // Logical channels 1..channels; the network gives incoming calls the lowest free one.
  std::uint16_t channels = 8;
  // Data packets the network sends a DTE before it waits for P(R), and
  // that it holds for a DTE before it answers the sending DTE with RNR.
  std::uint8_t window = 2;
  SimTime t10 = 60 * kSecond;   // restart indication
  SimTime t11 = 180 * kSecond;  // incoming call
  SimTime t13 = 60 * kSecond;   // clear indication
};

}  // namespace sim::network
