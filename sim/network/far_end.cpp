#include "far_end.h"

#include <utility>

#include "q931_codes.h"

namespace sim::network {

std::optional<Cause> FarEndRefusal(const FarEndScript& script) {
  switch (script.kind) {
    case FarEndScript::Kind::Busy:
      return Cause{LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_USER_BUSY, {}};
    case FarEndScript::Kind::Reject:
      return Cause{LOCATION_REMOTE_PUBLIC_NETWORK, script.cause, {}};
    case FarEndScript::Kind::Congestion:
      return Cause{LOCATION_LOCAL_PUBLIC_NETWORK, CAUSE_SWITCHING_EQUIPMENT_CONGESTION, {}};
    default:
      return std::nullopt;
  }
}

FarEndCall::FarEndCall(Scheduler& scheduler, FarEndScript script, std::function<void()> finished)
    : scheduler_(scheduler), script_(script), finished_(std::move(finished)) {
  Schedule(ALERT_DELAY, [this] {
    AnnounceAlerting();
    if (script_.kind == FarEndScript::Kind::RingNoAnswer) {
      Schedule(NO_ANSWER_TIME, [this] {
        AnnounceCleared({LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_NO_ANSWER, {}});
        Finish();
      });
    } else {
      Schedule(ANSWER_DELAY, [this] { AnnounceConnected(); });
    }
  });
}

FarEndCall::~FarEndCall() {
  if (next_) scheduler_.Cancel(*next_);
}

void FarEndCall::FarCleared(const Cause&) {
  OctetEndpoint::Unjoin();
  Finish();
}

void FarEndCall::Deliver(std::span<const std::uint8_t> octets) {
  if (script_.kind == FarEndScript::Kind::AnswerAndEcho) Send(octets);
}

void FarEndCall::Schedule(SimTime delay, std::function<void()> step) {
  next_ = scheduler_.ScheduleAfter(delay, [this, step = std::move(step)] {
    next_.reset();
    step();
  });
}

void FarEndCall::Finish() {
  if (next_) scheduler_.Cancel(*next_);
  next_.reset();
  if (auto finished = std::exchange(finished_, nullptr)) finished();
}

}  // namespace sim::network
