// The virtual clock the timer tests run on: 10 ms ticks, started at a chosen
// millisecond count.
#pragma once

#include "ntctl/clock.h"
#include "testsupport/virtual_clock.h"
#include "time_routines.h"

inline constexpr ULONG kTestTickMs = 10;

inline void StartVirtualClockAtMs(ULONG64 ms) {
  testsupport::UseVirtualClock({.tickCount = ms / kTestTickMs, .timeIncrement = kTestTickMs * 10'000});
}

inline void AdvanceMs(ULONG ms) { ntctl::AdvanceClock(static_cast<std::int64_t>(ms) * ntctl::kClockMillisecond); }
