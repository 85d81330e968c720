// One half of a call through the exchange, as the other half sees it: the
// network side of a call on a line, or a scripted far end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "octet_endpoint.h"
#include "call_information.h"
#include "passed_elements.h"
#include "q931_elements.h"

namespace sim::network {

class CallLeg {
 public:
  CallLeg() = default;
  CallLeg(const CallLeg&) = delete;
  CallLeg& operator=(const CallLeg&) = delete;
  virtual ~CallLeg() { Unlink(); }

  // What the other half did, passed on to this half's user.
  // `progress`: the descriptions of the progress indicators the alerting came with.
  virtual void FarAlerting(const std::vector<std::uint8_t>& progress) = 0;
  // `passed`: the user-user element the answer or the clearing carried, if any.
  virtual void FarConnected(const PassedElements& passed) = 0;
  virtual void FarProgress(std::uint8_t description) = 0;
  virtual void FarCleared(const Cause& cause, const PassedElements& passed) = 0;
  virtual OctetEndpoint& BEndpoint() = 0;

  friend void Link(CallLeg& a, CallLeg& b) {
    a.peer_ = &b;
    b.peer_ = &a;
  }

 protected:
  // This half answered: the B channels are joined both ways and the other half hears of it.
  void AnnounceConnected(const PassedElements& passed = {}) {
    if (peer_ == nullptr) return;
    Join(BEndpoint(), peer_->BEndpoint());
    peer_->FarConnected(passed);
  }
  void AnnounceAlerting(const std::vector<std::uint8_t>& progress = {}) {
    if (peer_ != nullptr) peer_->FarAlerting(progress);
  }
  void AnnounceProgress(std::uint8_t description) {
    if (peer_ != nullptr) peer_->FarProgress(description);
  }
  // This half is gone: the other half is cleared with `cause`, and never hears from this one again.
  void AnnounceCleared(const Cause& cause, const PassedElements& passed = {}) {
    CallLeg* peer = peer_;
    if (peer == nullptr) return;
    BEndpoint().Unjoin();
    Unlink();
    peer->FarCleared(cause, passed);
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
  PassedElements passedOn{};
};

struct RouteResult {
  CallLeg* leg = nullptr;  // the called half, linked to the caller; null when the call cannot go on
  Cause cause;
};

struct RoutePreview {
  // The number finds a line or a far end.
  bool reaches = false;
  // Progress descriptions the call meets as soon as it is routed
  // (interworking, in-band information), for the caller's CALL PROCEEDING.
  std::vector<std::uint8_t> progress{};
  // What the far end has the network tell the caller; none: the caller's line decides.
  std::optional<CallInformation> information{};
};

class CallRouter {
 public:
  virtual ~CallRouter() = default;
  virtual RouteResult Route(CallLeg& caller, const CallOffer& offer) = 0;
  // What a call to `number` would meet, before it is routed.
  virtual RoutePreview Preview(const std::string& number) const = 0;
};

}  // namespace sim::network
