/*
 * Runs events from a map sorted by due time and then by id, so ids given out in rising order
 * settle ties. A second map leads from an id to its due time, which Cancel needs to rebuild the
 * key; both maps must change together.
 */
#include "scheduler.h"

namespace sim {

Scheduler::EventId ManualScheduler::ScheduleAt(SimTime when, std::function<void()> action) {
  EventId id = nextId_++;
  events_.emplace(Key{when, id}, std::move(action));
  dueTimes_.emplace(id, when);
  return id;
}

void ManualScheduler::Cancel(EventId id) {
  auto due = dueTimes_.find(id);
  if (due == dueTimes_.end()) return;
  events_.erase(Key{due->second, id});
  dueTimes_.erase(due);
}

bool ManualScheduler::ContinueAt(SimTime when) {
  if (!advancingTo_ || when > *advancingTo_ || when < now_) return false;
  // An event due exactly at `when` also forbids going on, because it was scheduled earlier and has
  // to run first.
  if (!events_.empty() && events_.begin()->first.first <= when) return false;
  now_ = when;
  return true;
}

void ManualScheduler::AdvanceTo(SimTime until) {
  advancingTo_ = until;
  while (!events_.empty() && events_.begin()->first.first <= until) {
    auto first = events_.begin();
    SimTime when = first->first.first;
    EventId id = first->first.second;
    // The event leaves both maps before it runs, so its action can schedule or cancel events
    // freely, and cancelling itself does nothing.
    std::function<void()> action = std::move(first->second);
    events_.erase(first);
    dueTimes_.erase(id);
    if (when > now_) now_ = when;
    action();
  }
  advancingTo_.reset();
  if (until > now_) now_ = until;
}

int ManualScheduler::RunAll(SimTime limit) {
  int ran = 0;
  while (!events_.empty() && events_.begin()->first.first <= limit) {
    AdvanceTo(events_.begin()->first.first);
    ++ran;
  }
  return ran;
}

}  // namespace sim
