/*
 * Checks the order in which ManualScheduler runs events, the time an event sees, and cancellation.
 * The clocks start at 0 and move only through AdvanceTo.
 */
#include "scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace sim {
namespace {

TEST(ManualScheduler, RunsEventsInTimeThenSchedulingOrder) {
  ManualScheduler clock;
  std::vector<int> ran;
  clock.ScheduleAt(20, [&] { ran.push_back(3); });
  clock.ScheduleAt(10, [&] { ran.push_back(1); });
  clock.ScheduleAt(10, [&] { ran.push_back(2); });
  // Both events at 10 run, the one at 20 does not, and the time still ends at 15.
  clock.AdvanceTo(15);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(clock.Now(), 15);
  clock.AdvanceTo(20);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(ManualScheduler, EventSeesItsOwnDueTimeAndCanScheduleMore) {
  ManualScheduler clock;
  std::vector<SimTime> seen;
  clock.ScheduleAt(5, [&] {
    seen.push_back(clock.Now());
    clock.ScheduleAfter(5, [&] { seen.push_back(clock.Now()); });
  });
  // The inner event is added during this call, due at 5 + 5 = 10, and still runs within it.
  clock.AdvanceTo(100);
  EXPECT_EQ(seen, (std::vector<SimTime>{5, 10}));
}

TEST(ManualScheduler, CancelledEventDoesNotRun) {
  ManualScheduler clock;
  bool ran = false;
  auto id = clock.ScheduleAt(5, [&] { ran = true; });
  clock.Cancel(id);
  // The second call finds the id gone and must do nothing.
  clock.Cancel(id);
  clock.AdvanceTo(10);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(clock.HasPending());
}

}  // namespace
}  // namespace sim
