// One half of a call through the exchange, as the other half sees it: the
// network side of a call on a line, or a scripted far end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "octet_endpoint.h"
#include "q931_elements.h"

namespace sim::network {

class CallLeg {
 public:
  CallLeg() = default;
  CallLeg(const CallLeg&) = delete;
  CallLeg& operator=(const CallLeg&) = delete;
  virtual ~CallLeg() { Unlink(); }

  // What the other half did, passed on to this half's user.
  virtual void FarAlerting() = 0;
  virtual void FarConnected() = 0;
  virtual void FarProgress(std::uint8_t description) = 0;
  virtual void FarCleared(const Cause& cause) = 0;
  virtual OctetEndpoint& BEndpoint() = 0;

  friend void Link(CallLeg& a, CallLeg& b) {
    a.peer_ = &b;
    b.peer_ = &a;
  }

 protected:
  // This half answered: the B channels are joined both ways and the other half hears of it.
  void AnnounceConnected() {
    if (peer_ == nullptr) return;
    Join(BEndpoint(), peer_->BEndpoint());
    peer_->FarConnected();
  }
  void AnnounceAlerting() {
    if (peer_ != nullptr) peer_->FarAlerting();
  }
  void AnnounceProgress(std::uint8_t description) {
    if (peer_ != nullptr) peer_->FarProgress(description);
  }
  // This half is gone: the other half is cleared with `cause`, and never hears from this one again.
  void AnnounceCleared(const Cause& cause) {
    CallLeg* peer = peer_;
    if (peer == nullptr) return;
    BEndpoint().Unjoin();
    Unlink();
    peer->FarCleared(cause);
  }
  void Unlink() {
    if (peer_ != nullptr) peer_->peer_ = nullptr;
    peer_ = nullptr;
  }

 private:
  CallLeg* peer_ = nullptr;
};

// What the exchange needs to offer a call to the called party.
struct CallOffer {
  std::vector<std::uint8_t> bearerCapability;
  PartyNumber called;
  PartyNumber calling;
};

struct RouteResult {
  CallLeg* leg = nullptr;  // the called half, linked to the caller; null when the call cannot go on
  Cause cause;
};

class CallRouter {
 public:
  virtual ~CallRouter() = default;
  virtual RouteResult Route(CallLeg& caller, const CallOffer& offer) = 0;
  // Whether a call to `number` would find a line or a far end.
  virtual bool Reaches(const std::string& number) const = 0;
};

}  // namespace sim::network
