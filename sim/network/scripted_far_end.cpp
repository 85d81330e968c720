/*
 * Drives any number of calls from one script, with pending work kept per call under the call's
 * address. Offering a call either clears it at once or starts a chain in which each step schedules
 * the next. Delayed echoes run beside that chain on a queue of their own. The callbacks hold plain
 * references to the call, so `Ended` has to cancel what is left of both.
 */
#include "scripted_far_end.h"

#include <memory>

namespace sim::network {
namespace {

// Far ends that refuse do so at once: the cause the caller hears, or nullopt for a far end that takes calls.
std::optional<Cause> RefusalOf(const FarEndScript& script) {
  // Congestion is reported from the local network, the other refusals from the remote one. The
  // kinds that ring or answer fall to the default.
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

}  // namespace

ScriptedFarEnd::~ScriptedFarEnd() {
  for (auto& [call, ids] : steps_)
    for (Scheduler::EventId id : ids) scheduler_.Cancel(id);
  for (auto& [call, echo] : echoes_)
    if (echo.event) scheduler_.Cancel(*echo.event);
}

void ScriptedFarEnd::Offered(FarEndCall& call) {
  if (std::optional<Cause> refusal = RefusalOf(script_)) {
    call.Clear(*refusal);
    return;
  }
  using ProgressIn = FarEndScript::ProgressIn;
  // With the default delays the call alerts at 100 ms and is answered at 600 ms, since the second
  // delay starts only when the first step runs.
  Step(call, FarEndScript::ALERT_DELAY, [this, &call] {
    if (script_.progressIn == ProgressIn::Progress)
      for (std::uint8_t description : script_.progress) call.Progress(description);
    call.Alert(script_.progressIn == ProgressIn::Alerting ? script_.progress : std::vector<std::uint8_t>{});
    if (script_.kind == FarEndScript::Kind::RingNoAnswer) {
      Step(call, FarEndScript::NO_ANSWER_TIME,
           [&call] { call.Clear({LOCATION_REMOTE_PUBLIC_NETWORK, CAUSE_NO_ANSWER, {}}); });
    } else {
      Step(call, script_.answerDelay, [this, &call] { Answered(call); });
    }
  });
}

std::vector<std::uint8_t> ScriptedFarEnd::ProgressOnRouting() const {
  if (script_.progressIn != FarEndScript::ProgressIn::Proceeding) return {};
  return script_.progress;
}

void ScriptedFarEnd::Answered(FarEndCall& call) {
  call.Answer();
  if (script_.clearAfter > 0) {
    Step(call, script_.clearAfter,
         [this, &call] { call.Clear({LOCATION_REMOTE_PUBLIC_NETWORK, script_.clearCause, {}}); });
  }
}

void ScriptedFarEnd::Received(FarEndCall& call, std::span<const std::uint8_t> octets) {
  if (script_.kind != FarEndScript::Kind::AnswerAndEcho) return;
  if (script_.echoDelay == 0) {
    call.Send(octets);
    return;
  }
  Echo& echo = echoes_[&call];
  echo.waiting.emplace_back(scheduler_.Now() + script_.echoDelay, std::vector<std::uint8_t>(octets.begin(), octets.end()));
  // One event per call is enough: the delay is fixed, so the front of the queue is due first. With
  // a 200 ms delay, octets received at 0 and 50 ms wait for 200 and 250 ms, and only the first is
  // scheduled now.
  if (!echo.event) echo.event = scheduler_.ScheduleAt(echo.waiting.front().first, [this, &call] { SendEchoes(call); });
}

void ScriptedFarEnd::SendEchoes(FarEndCall& call) {
  Echo& echo = echoes_[&call];
  // This event has fired. Left set, it would keep `Received` from scheduling another.
  echo.event.reset();
  while (!echo.waiting.empty() && echo.waiting.front().first <= scheduler_.Now()) {
    std::vector<std::uint8_t> octets = std::move(echo.waiting.front().second);
    echo.waiting.pop_front();
    call.Send(octets);
  }
  if (!echo.waiting.empty())
    echo.event = scheduler_.ScheduleAt(echo.waiting.front().first, [this, &call] { SendEchoes(call); });
}

void ScriptedFarEnd::Ended(FarEndCall& call, const Cause&) {
  // The call may end from inside one of its own steps; nothing of it runs after.
  if (auto found = steps_.find(&call); found != steps_.end()) {
    for (Scheduler::EventId id : found->second) scheduler_.Cancel(id);
    steps_.erase(found);
  }
  if (auto found = echoes_.find(&call); found != echoes_.end()) {
    if (found->second.event) scheduler_.Cancel(*found->second.event);
    echoes_.erase(found);
  }
}

void ScriptedFarEnd::Step(FarEndCall& call, SimTime delay, std::function<void()> action) {
  auto id = std::make_shared<Scheduler::EventId>(0);
  *id = scheduler_.ScheduleAfter(delay, [this, &call, id, action = std::move(action)] {
    // Forgotten before the action runs, because the action may end the call and drop its whole
    // entry; erasing afterwards would create the entry anew.
    steps_[&call].erase(*id);
    action();
  });
  steps_[&call].insert(*id);
}

}  // namespace sim::network
