// Far ends: numbers that answer without a line behind them. The exchange
// offers a call for such a number to the far end attached to it, which
// answers or refuses it through the call and then reads and writes the B
// channel's octets itself. A far end may also place a call of its own
// through the exchange (Exchange::Call), to a line or to another far end.
// Tests and stand-ins (a far-end modem, say) attach their own far ends; the
// scripted ones of the configuration are far ends too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/scheduler.h"
#include "call_leg.h"
#include "octet_endpoint.h"

namespace sim::network {

class FarEndCall;

class FarEnd {
 public:
  virtual ~FarEnd() = default;
  // A call for the far end's number. The far end may refuse it at once
  // (Clear inside this call), or keep it and act on it later.
  virtual void Offered(FarEndCall& call) = 0;
  // What the network in front of the far end announces as soon as a call is
  // routed to it: progress descriptions for the caller's CALL PROCEEDING.
  virtual std::vector<std::uint8_t> ProgressOnRouting() const { return {}; }
  // What the network tells a caller of the far end; none: the caller's line decides.
  virtual std::optional<CallInformation> Information() const { return std::nullopt; }
  // A call the far end placed was answered; octets pass from now on.
  virtual void Connected(FarEndCall&) {}
  // Octets from the other side on the B channel.
  virtual void Received(FarEndCall&, std::span<const std::uint8_t>) {}
  // The call is over, whoever cleared it. The far end lets go of it here;
  // the exchange drops it soon after.
  virtual void Ended(FarEndCall&, const Cause&) {}
};

// One call at a far end: the exchange's half of it as the far end drives it.
// Sending octets (OctetEndpoint::Send) reaches the other side once answered.
class FarEndCall : public CallLeg, public OctetEndpoint {
 public:
  // A call the far end placed goes through the same stages as the called
  // side answers it: offered, alerting, active.
  enum class Stage : std::uint8_t { Offered, Alerting, Active, Ended };
  enum class Direction : std::uint8_t { ToFarEnd, FromFarEnd };

  // `ended` runs once the call is over.
  FarEndCall(Scheduler& scheduler, FarEnd& farEnd, CallOffer offer, std::function<void()> ended,
             Direction direction = Direction::ToFarEnd);
  ~FarEndCall() override;

  const CallOffer& Offer() const { return offer_; }
  Direction GetDirection() const { return direction_; }
  Stage GetStage() const { return stage_; }
  const std::optional<Cause>& EndCause() const { return endCause_; }
  const FarEnd& Owner() const { return farEnd_; }

  // What the far end does. Done while the call is being offered, they are
  // carried out just after; a Clear then refuses the call. Only Clear is
  // for a call the far end placed.
  // `progress`: descriptions of progress indicators the caller's ALERTING carries.
  void Alert(std::vector<std::uint8_t> progress = {});
  void Progress(std::uint8_t description);
  void Answer();
  void Clear(const Cause& cause);

  // The exchange brackets the offer.
  void BeginOffer() { offering_ = true; }
  // The refusal made while offering, or none once the call is linked; the
  // deferred actions are carried out next.
  std::optional<Cause> EndOffer();

  void FarAlerting(const std::vector<std::uint8_t>&) override;
  void FarConnected(const PassedElements&) override;
  void FarProgress(std::uint8_t) override {}
  void FarCleared(const Cause& cause, const PassedElements& passed) override;
  OctetEndpoint& BEndpoint() override { return *this; }
  void Deliver(std::span<const std::uint8_t> octets) override { farEnd_.Received(*this, octets); }

 private:
  void Defer(std::function<void()> action);
  void End(const Cause& cause);

  Scheduler& scheduler_;
  FarEnd& farEnd_;
  CallOffer offer_;
  std::function<void()> ended_;
  Direction direction_;
  Stage stage_ = Stage::Offered;
  std::optional<Cause> endCause_;
  bool offering_ = false;
  std::optional<Cause> refusal_;
  std::vector<std::function<void()>> deferred_;
  std::optional<Scheduler::EventId> deferredEvent_;
};

}  // namespace sim::network
