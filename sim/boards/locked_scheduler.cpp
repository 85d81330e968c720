#include "locked_scheduler.h"

#include <utility>

namespace sim {

LockedScheduler::LockedScheduler(Scheduler& clock)
    : clock_(clock), shared_(std::make_shared<Shared>()) {}

LockedScheduler::~LockedScheduler() {
  std::lock_guard guard(shared_->mutex);
  for (const auto& [id, inner] : shared_->live) clock_.Cancel(inner);
  shared_->live.clear();
}

Scheduler::EventId LockedScheduler::ScheduleAt(SimTime when, std::function<void()> action) {
  std::lock_guard guard(shared_->mutex);
  EventId id = shared_->next++;
  auto run = [shared = shared_, id, action = std::move(action)] {
    std::lock_guard inner(shared->mutex);
    if (shared->live.erase(id) == 0) return;
    action();
  };
  // Entered before the clock can run it: a clock that runs a due event at
  // once must find it live.
  shared_->live.emplace(id, 0);
  Scheduler::EventId inner = clock_.ScheduleAt(when, std::move(run));
  if (auto it = shared_->live.find(id); it != shared_->live.end()) it->second = inner;
  return id;
}

void LockedScheduler::Cancel(EventId id) {
  std::lock_guard guard(shared_->mutex);
  auto it = shared_->live.find(id);
  if (it == shared_->live.end()) return;
  clock_.Cancel(it->second);
  shared_->live.erase(it);
}

}  // namespace sim
