// The platform clock for tests: virtual, so that time moves only when the
// test moves it and every run gives the same times.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "ntctl/clock.h"
#include "ntdef.h"

namespace testsupport {

// The virtual clock's system time at its start unless a test names another:
// 2000-01-01 00:00:00 UTC, a Saturday.
inline constexpr std::int64_t kVirtualStartSystemTime = 125'911'584'000'000'000LL;

struct VirtualClockStart {
  // System time (since 1601) at the start.
  std::int64_t systemTime = kVirtualStartSystemTime;
  // So that a test can start just below the wrap of a tick counter.
  std::uint64_t tickCount = 0;
  // 100-ns units per tick.
  std::uint32_t timeIncrement = ntctl::ClockSettings{}.timeIncrement;
  // Minutes to add to local time to get UTC.
  std::int32_t timeZoneBiasMinutes = 0;
};

// From here on time stands still until the test advances it.
inline void UseVirtualClock(const VirtualClockStart& start = {}) {
  ntctl::ClockSettings settings;
  settings.mode = ntctl::ClockMode::Virtual;
  settings.systemTime = start.systemTime;
  settings.tickCount = start.tickCount;
  settings.timeIncrement = start.timeIncrement;
  settings.timeZoneBiasMinutes = start.timeZoneBiasMinutes;
  ntctl::ConfigureClock(settings);
}

// A due time `duration` (100-ns units) from now, as the kernel's waits and
// timers take a relative one.
inline LARGE_INTEGER RelativeTime(std::int64_t duration) {
  LARGE_INTEGER value;
  value.QuadPart = -duration;
  return value;
}

// The real clock, as a test process starts with it.
inline void UseRealClock() { ntctl::ConfigureClock(ntctl::ClockSettings{}); }

// A test on the virtual clock. At its end the machine settles before the
// real clock comes back, which later tests of the same process expect.
class VirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { UseVirtualClock(); }
  void TearDown() override {
    ntctl::RunUntilIdle();
    UseRealClock();
  }
};

}  // namespace testsupport
