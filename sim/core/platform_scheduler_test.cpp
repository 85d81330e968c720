/*
 * Checks that PlatformScheduler runs and cancels events on the platform clock. The fixture
 * switches to the virtual clock before a test and back to the real one after it, and the tests
 * move time with AdvanceClock before looking at what the callbacks recorded.
 */
#include "platform_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ntctl/clock.h"
#include "testsupport/virtual_clock.h"

namespace sim {
namespace {

class PlatformSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseVirtualClock();
  }
  void TearDown() override { testsupport::UseRealClock(); }
};

TEST_F(PlatformSchedulerTest, EventsRunAtTheirPlatformTimeInOrder) {
  PlatformScheduler scheduler;
  SimTime start = scheduler.Now();
  std::vector<SimTime> seen;
  scheduler.ScheduleAfter(2 * kMillisecond, [&] { seen.push_back(scheduler.Now() - start); });
  scheduler.ScheduleAfter(1 * kMillisecond, [&] {
    seen.push_back(scheduler.Now() - start);
    scheduler.ScheduleAfter(5 * kMillisecond, [&] { seen.push_back(scheduler.Now() - start); });
  });
  // Half a millisecond is short of the earliest event, due at 1 ms.
  ntctl::AdvanceClock(kMillisecond / 2);
  EXPECT_TRUE(seen.empty());
  // This passes all three due times. The event at 1 ms schedules another 5 ms later, so that one
  // is seen at 6 ms, after the one at 2 ms.
  ntctl::AdvanceClock(10 * kMillisecond);
  EXPECT_EQ(seen, (std::vector<SimTime>{1 * kMillisecond, 2 * kMillisecond, 6 * kMillisecond}));
}

TEST_F(PlatformSchedulerTest, CancelledEventDoesNotRun) {
  PlatformScheduler scheduler;
  std::atomic<bool> ran = false;
  auto id = scheduler.ScheduleAfter(kMillisecond, [&] { ran = true; });
  scheduler.Cancel(id);
  ntctl::AdvanceClock(2 * kMillisecond);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace sim
