/*
 * Passes scheduler calls straight to the ntctl clock and keeps no state of its own, so event ids
 * are the ones that clock gave out.
 */
#include "platform_scheduler.h"

#include "ntctl/clock.h"

namespace sim {

SimTime PlatformScheduler::Now() const { return ntctl::InterruptTime(); }

Scheduler::EventId PlatformScheduler::ScheduleAt(SimTime when, std::function<void()> action) {
  return ntctl::ScheduleClockEvent(when, std::move(action));
}

void PlatformScheduler::Cancel(EventId id) { ntctl::CancelClockEvent(id); }

bool PlatformScheduler::ContinueAt(SimTime when) { return ntctl::ContinueClockEvent(when); }

}  // namespace sim
