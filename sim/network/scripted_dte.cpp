/*
 * Plays the called side of a packet call by answering through the scheduler instead of from inside
 * the caller's own call. Acceptance and echoes look up the far side when they run, so they do
 * nothing once it is unlinked.
 */
#include "scripted_dte.h"

#include <memory>
#include <utility>

namespace sim::network {

ScriptedDteCall::ScriptedDteCall(Scheduler& scheduler, PacketCallOffer offer)
    : scheduler_(scheduler), offer_(std::move(offer)) {
  Later([this] {
    if (Far() != nullptr) Far()->FarAccepted();
  });
}

ScriptedDteCall::~ScriptedDteCall() {
  for (Scheduler::EventId id : later_) scheduler_.Cancel(id);
}

void ScriptedDteCall::FarCleared(std::uint8_t cause, std::uint8_t) {
  Unlink();
  cleared_ = true;
  clearCause_ = cause;
}

void ScriptedDteCall::FarData(PacketData data) {
  received_.push_back(data);
  Later([this, data = std::move(data)]() mutable {
    if (Far() != nullptr) Far()->FarData(std::move(data));
  });
}

// The action needs its own event id, known only after scheduling, hence the shared holder. Pending
// ids stay in `later_` for the destructor to cancel.
void ScriptedDteCall::Later(std::function<void()> action) {
  auto id = std::make_shared<Scheduler::EventId>(0);
  *id = scheduler_.ScheduleAfter(0, [this, id, action = std::move(action)] {
    later_.erase(*id);
    action();
  });
  later_.insert(*id);
}

}  // namespace sim::network
