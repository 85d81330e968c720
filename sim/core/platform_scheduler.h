// The simulation scheduler on the platform clock: simulated devices in a
// booted machine run their events on the clock thread, at interrupt time.
#pragma once

#include "scheduler.h"

namespace sim {

class PlatformScheduler : public Scheduler {
 public:
  SimTime Now() const override;
  EventId ScheduleAt(SimTime when, std::function<void()> action) override;
  void Cancel(EventId id) override;
  bool ContinueAt(SimTime when) override;
};

}  // namespace sim
