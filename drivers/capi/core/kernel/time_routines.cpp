/*
 * Turns the kernel's tick count, stall call and system time into a millisecond count, a busy wait
 * and the fax date text. No state is kept between calls, and GetTickMs is GetTickCountMs with the
 * result returned directly.
 */
#include "time_routines.h"

#include <algorithm>

#include "nt/time.h"
#include "string_routines.h"

namespace {

constexpr ULONG kStallSliceMicroseconds = 50;
constexpr ULONG64 kUnitsPerMillisecond = 10'000;

// Writes two characters and no NUL, keeping the last two decimal digits: 7 gives "07". A negative
// value would give characters below '0'.
void PutTwoDigits(char* at, CSHORT value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

ULONG GetTickCountMs(ULONG* out) {
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  // The increment is in 100 ns units. Multiplying before the division keeps fractions of a tick: 7
  // * 156,250 = 1,093,750 units, which is 109 ms.
  ULONG64 units = static_cast<ULONG64>(ticks.QuadPart) * KeQueryTimeIncrement();
  *out = static_cast<ULONG>(units / kUnitsPerMillisecond);
  return 1;
}

ULONG GetTickMs() {
  ULONG now;
  GetTickCountMs(&now);
  return now;
}

ULONG StallMicroseconds(ULONG microseconds) {
  while (microseconds > 0) {
    // The last slice takes the remainder: 120 is stalled as 50, 50 and 20.
    ULONG slice = std::min(microseconds, kStallSliceMicroseconds);
    KeStallExecutionProcessor(slice);
    microseconds -= slice;
  }
  return 1;
}

ULONG FormatFaxDateTime(char* buffer, ULONG size, ULONG style) {
  LARGE_INTEGER systemTime;
  LARGE_INTEGER localTime;
  TIME_FIELDS fields;
  KeQuerySystemTime(&systemTime);
  ExSystemTimeToLocalTime(&systemTime, &localTime);
  RtlTimeToTimeFields(&localTime, &fields);
  const CSHORT year = static_cast<CSHORT>(fields.Year % 100);
  CSHORT first = fields.Month;
  CSHORT second = fields.Day;
  CSHORT third = year;
  char separator = '/';
  if (style == 1) {
    first = fields.Day;
    second = fields.Month;
    separator = '.';
  } else if (style == 2) {
    first = year;
    second = fields.Month;
    third = fields.Day;
    separator = '.';
  }
  // Supplies the space, the colon and the NUL, which the code below leaves in place.
  char text[FAX_DATE_TIME_LENGTH + 1] = "00.00.00 00:00";
  PutTwoDigits(text, first);
  PutTwoDigits(text + 3, second);
  PutTwoDigits(text + 6, third);
  PutTwoDigits(text + 9, fields.Hour);
  PutTwoDigits(text + 12, fields.Minute);
  text[2] = text[5] = separator;
  // The caller's size is honoured: a short buffer gets a cut text, never an
  // overrun.
  StrCopyMax(buffer, size, text, sizeof text);
  return 1;
}
