// The clock as a board's chips see it: every timed action runs under the
// board's lock, so that a clock event and a port access from a driver thread
// never meet inside a chip. The lock is also the board's own.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/scheduler.h"

namespace sim {

class LockedScheduler : public Scheduler {
 public:
  explicit LockedScheduler(Scheduler& clock);
  ~LockedScheduler() override;
  LockedScheduler(const LockedScheduler&) = delete;
  LockedScheduler& operator=(const LockedScheduler&) = delete;

  SimTime Now() const override { return clock_.Now(); }
  EventId ScheduleAt(SimTime when, std::function<void()> action) override;
  void Cancel(EventId id) override;
  // Only from an event, which holds the lock.
  bool ContinueAt(SimTime when) override { return clock_.ContinueAt(when); }

  // Recursive: a chip's line callback may come back into its own board.
  std::recursive_mutex& Mutex() { return shared_->mutex; }

 private:
  // Shared with the events in flight, so an event that the clock thread has
  // already taken finds out under the lock that it was cancelled meanwhile.
  struct Shared {
    std::recursive_mutex mutex;
    std::unordered_map<EventId, Scheduler::EventId> live;
    EventId next = 1;
  };

  Scheduler& clock_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace sim
