// Control of the platform clock, for tests and the machine. Time is in
// 100-ns units. "Interrupt time" counts from the machine's start and never
// goes back; the system time and the tick count are derived from it.
//
// Real mode (the default) runs at wall-clock speed. In virtual mode time
// stands still until AdvanceClock moves it; RunUntilIdle lets the machine
// run until every platform thread waits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace ntctl {

enum class ClockMode { Real, Virtual };

inline constexpr std::int64_t kClockMicrosecond = 10;
inline constexpr std::int64_t kClockMillisecond = 10'000;
inline constexpr std::int64_t kClockSecond = 10'000'000;

struct ClockSettings {
  ClockMode mode = ClockMode::Real;
  // System time (since 1601) at the moment of configuring; none takes the
  // host's wall clock.
  std::optional<std::int64_t> systemTime;
  // The tick count at the moment of configuring, so a test can start just
  // below a wrap of a millisecond counter.
  std::uint64_t tickCount = 0;
  // 100-ns units per tick.
  std::uint32_t timeIncrement = 100'000;
  // Minutes to add to local time to get UTC, as the platform's time-zone
  // bias counts them.
  std::int32_t timeZoneBiasMinutes = 0;
};

// Sets mode, start values and increment from this moment on. Interrupt time
// carries on from where it is, so waits and timers already set keep their
// due times.
void ConfigureClock(const ClockSettings& settings);
ClockMode GetClockMode();
std::int64_t InterruptTime();

// Virtual mode: returns once every platform thread (system, program, DPC,
// interrupt-delivery and clock threads) waits in a platform wait, no DPC or
// interrupt delivery is pending and nothing on the clock is due. Threads the
// platform did not create do not count. Stops the machine, naming the
// threads still running, when that takes more than 30 s of real time.
void RunUntilIdle();
// Virtual mode: moves time on by `duration`, stopping at each due time in
// order and running until idle there.
void AdvanceClock(std::int64_t duration);

// Simulator events: `action` runs on the clock thread once interrupt time
// reaches `when` (in the next step when it has passed). Events due at the
// same time run in the order they were scheduled; the machine is busy while
// one runs. Cancelling an event that ran or was cancelled does nothing.
using ClockEventId = std::uint64_t;
ClockEventId ScheduleClockEvent(std::int64_t when, std::function<void()> action);
void CancelClockEvent(ClockEventId id);
// From a clock event's action, for an event that would schedule itself again
// at `when`: true when it may instead go on there at once, time having moved
// to `when`, because nothing else would run before it (virtual mode, within
// the current AdvanceClock, no other platform thread running, no deadline
// until then). False on the real clock and wherever the event must be
// scheduled as usual.
bool ContinueClockEvent(std::int64_t when);

}  // namespace ntctl
