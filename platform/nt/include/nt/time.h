// Time from the platform clock: the tick count, the system time (100-ns
// units since 1601), local time, delays and stalls.
#pragma once

#include "ntdef.h"
#include "ntstatus.h"

struct TIME_FIELDS {
  CSHORT Year;
  CSHORT Month;
  CSHORT Day;
  CSHORT Hour;
  CSHORT Minute;
  CSHORT Second;
  CSHORT Milliseconds;
  CSHORT Weekday;  // 0 is Sunday
};
using PTIME_FIELDS = TIME_FIELDS*;

void KeQueryTickCount(PLARGE_INTEGER TickCount);
// 100-ns units per tick.
ULONG KeQueryTimeIncrement();
void KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
// Interrupt time: 100-ns units since the machine started, never set back.
ULONGLONG KeQueryInterruptTime();
void ExSystemTimeToLocalTime(PLARGE_INTEGER SystemTime, PLARGE_INTEGER LocalTime);
void ExLocalTimeToSystemTime(PLARGE_INTEGER LocalTime, PLARGE_INTEGER SystemTime);
void RtlTimeToTimeFields(PLARGE_INTEGER Time, PTIME_FIELDS TimeFields);

// Waits on the clock; a negative interval is relative, a positive one an
// absolute system time. At most APC_LEVEL.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval);
// A wait that is no wait in the platform's sense: nothing can end it early
// and the machine's idleness does not count it. On the real clock the
// thread sleeps for the time; on the virtual clock it moves time on by its
// own length and does not wait for the machine to become idle.
void KeStallExecutionProcessor(ULONG MicroSeconds);
