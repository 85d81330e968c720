/*
 * Carries one call of a far end from Offered, by way of Alerting or directly, to Active and at
 * last to Ended. The far end acts through Alert, Progress, Answer and Clear; news from the other
 * leg arrives through FarAlerting, FarConnected and FarCleared. While the offer is under way the
 * far end's actions are queued, and EndOffer then either returns a refusal or schedules the queue.
 */
#include "far_end.h"

#include <utility>

namespace sim::network {

FarEndCall::FarEndCall(Scheduler& scheduler, FarEnd& farEnd, CallOffer offer, std::function<void()> ended,
                       Direction direction)
    : scheduler_(scheduler),
      farEnd_(farEnd),
      offer_(std::move(offer)),
      ended_(std::move(ended)),
      direction_(direction) {}

FarEndCall::~FarEndCall() {
  if (deferredEvent_) scheduler_.Cancel(*deferredEvent_);
}

std::optional<Cause> FarEndCall::EndOffer() {
  offering_ = false;
  // A refusal wins over queued actions, which then never run.
  if (refusal_) return refusal_;
  // Carried out from the scheduler: the caller is still inside its own
  // handling of the SETUP.
  if (!deferred_.empty()) deferredEvent_ = scheduler_.ScheduleAfter(0, [this] {
    deferredEvent_.reset();
    // Taken into a local list because an action may clear the call, and End empties deferred_
    // while the loop is still running.
    std::vector<std::function<void()>> actions = std::move(deferred_);
    deferred_.clear();
    for (auto& action : actions) action();
  });
  return std::nullopt;
}

void FarEndCall::Defer(std::function<void()> action) { deferred_.push_back(std::move(action)); }

void FarEndCall::Alert(std::vector<std::uint8_t> progress) {
  if (offering_) return Defer([this, progress] { Alert(progress); });
  // The stage is checked when a queued action runs: Answer queued before Alert makes the call
  // Active, and the Alert then does nothing.
  if (stage_ != Stage::Offered || direction_ == Direction::FromFarEnd) return;
  stage_ = Stage::Alerting;
  AnnounceAlerting(progress);
}

void FarEndCall::Progress(std::uint8_t description) {
  if (offering_) return Defer([this, description] { Progress(description); });
  if (stage_ == Stage::Ended || direction_ == Direction::FromFarEnd) return;
  AnnounceProgress(description);
}

void FarEndCall::Answer() {
  if (offering_) return Defer([this] { Answer(); });
  if ((stage_ != Stage::Offered && stage_ != Stage::Alerting) || direction_ == Direction::FromFarEnd) return;
  stage_ = Stage::Active;
  AnnounceConnected();
}

void FarEndCall::Clear(const Cause& cause) {
  if (stage_ == Stage::Ended) return;
  // A refusal skips End, so neither the far end nor ended_ is told; the cause reaches the router
  // as EndOffer's result.
  if (offering_) {
    refusal_ = cause;
    stage_ = Stage::Ended;
    endCause_ = cause;
    return;
  }
  AnnounceCleared(cause);
  End(cause);
}

void FarEndCall::FarAlerting(const std::vector<std::uint8_t>&) {
  if (direction_ == Direction::FromFarEnd && stage_ == Stage::Offered) stage_ = Stage::Alerting;
}

void FarEndCall::FarConnected(const PassedElements&) {
  if (direction_ != Direction::FromFarEnd || stage_ == Stage::Active || stage_ == Stage::Ended) return;
  stage_ = Stage::Active;
  farEnd_.Connected(*this);
}

void FarEndCall::FarCleared(const Cause& cause, const PassedElements&) {
  OctetEndpoint::Unjoin();
  End(cause);
}

void FarEndCall::End(const Cause& cause) {
  if (stage_ == Stage::Ended) return;
  // Set before the callbacks below, so that an End reached from them does nothing.
  stage_ = Stage::Ended;
  endCause_ = cause;
  if (deferredEvent_) scheduler_.Cancel(*deferredEvent_);
  deferredEvent_.reset();
  deferred_.clear();
  farEnd_.Ended(*this, cause);
  if (auto ended = std::exchange(ended_, nullptr)) ended();
}

}  // namespace sim::network
