// Time for the simulated world. Simulated devices never read a clock or sleep:
// they ask the scheduler for the time and to run an action at a later time.
// Time is in 100-ns units, as the platform clock counts it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace sim {

using SimTime = std::int64_t;

constexpr SimTime kMicrosecond = 10;
constexpr SimTime kMillisecond = 10'000;
constexpr SimTime kSecond = 10'000'000;

class Scheduler {
 public:
  using EventId = std::uint64_t;

  virtual ~Scheduler() = default;
  virtual SimTime Now() const = 0;
  // Runs `action` once the time has reached `when` (at once in the next step
  // when `when` has passed). Events due at the same time run in the order
  // they were scheduled.
  virtual EventId ScheduleAt(SimTime when, std::function<void()> action) = 0;
  // Cancelling an event that already ran or was cancelled does nothing.
  virtual void Cancel(EventId id) = 0;
  // From a running event that would schedule itself again at `when`: true
  // when it may go on there at once instead, the time having moved to `when`,
  // because no other event or thread would run before it.
  virtual bool ContinueAt(SimTime /*when*/) { return false; }

  EventId ScheduleAfter(SimTime delay, std::function<void()> action) {
    return ScheduleAt(Now() + delay, std::move(action));
  }
};

// A scheduler whose time moves only when a test moves it; single-threaded.
class ManualScheduler : public Scheduler {
 public:
  explicit ManualScheduler(SimTime start = 0) : now_(start) {}

  SimTime Now() const override { return now_; }
  EventId ScheduleAt(SimTime when, std::function<void()> action) override;
  void Cancel(EventId id) override;
  bool ContinueAt(SimTime when) override;

  // Runs every event due up to `until` in time order, then sets the time to `until`.
  void AdvanceTo(SimTime until);
  void AdvanceBy(SimTime delta) { AdvanceTo(now_ + delta); }
  // Runs events until none is left or `limit` is reached; returns the events run.
  int RunAll(SimTime limit);
  bool HasPending() const { return !events_.empty(); }

 private:
  using Key = std::pair<SimTime, EventId>;
  SimTime now_;
  // While AdvanceTo runs: the time it moves to.
  std::optional<SimTime> advancingTo_;
  EventId nextId_ = 1;
  std::map<Key, std::function<void()>> events_;
  std::map<EventId, SimTime> dueTimes_;
};

}  // namespace sim
