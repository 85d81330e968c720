// A scheduler for tests of the line's sockets: their reader threads schedule
// while the test runs the events, so every call takes a lock; time moves
// only when the test moves it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "core/scheduler.h"

namespace sim::line {

class LockedScheduler : public Scheduler {
 public:
  SimTime Now() const override {
    std::lock_guard guard(mutex_);
    return now_;
  }
  EventId ScheduleAt(SimTime when, std::function<void()> action) override {
    std::lock_guard guard(mutex_);
    events_.emplace(std::make_pair(std::max(when, now_), ++lastId_), std::move(action));
    return lastId_;
  }
  void Cancel(EventId id) override {
    std::lock_guard guard(mutex_);
    std::erase_if(events_, [id](const auto& event) { return event.first.second == id; });
  }
  // Runs what is due, one event at a time, without holding the lock over it.
  void RunDue() {
    for (;;) {
      std::unique_lock guard(mutex_);
      if (events_.empty() || events_.begin()->first.first > now_) return;
      std::function<void()> action = std::move(events_.begin()->second);
      events_.erase(events_.begin());
      guard.unlock();
      action();
    }
  }
  // Moves time on by `delta`, running each event at its time.
  void AdvanceBy(SimTime delta) {
    SimTime until = Now() + delta;
    for (;;) {
      {
        std::lock_guard guard(mutex_);
        if (events_.empty() || events_.begin()->first.first > until) {
          now_ = until;
          break;
        }
        now_ = events_.begin()->first.first;
      }
      RunDue();
    }
    RunDue();
  }

 private:
  mutable std::mutex mutex_;
  SimTime now_ = 0;
  EventId lastId_ = 0;
  std::map<std::pair<SimTime, EventId>, std::function<void()>> events_;
};

}  // namespace sim::line
