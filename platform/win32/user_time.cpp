// Time in user mode from the platform clock.
#include "nt/time.h"
#include "windows.h"

namespace {

void ToSystemTime(LARGE_INTEGER time, LPSYSTEMTIME out) {
  TIME_FIELDS fields;
  RtlTimeToTimeFields(&time, &fields);
  *out = SYSTEMTIME{static_cast<WORD>(fields.Year),   static_cast<WORD>(fields.Month),
                    static_cast<WORD>(fields.Weekday), static_cast<WORD>(fields.Day),
                    static_cast<WORD>(fields.Hour),   static_cast<WORD>(fields.Minute),
                    static_cast<WORD>(fields.Second), static_cast<WORD>(fields.Milliseconds)};
}

}  // namespace

// Ticks times the increment in milliseconds, the 64-bit product cut to 32
// bits, so the count wraps as the platform's does.
DWORD GetTickCount() {
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  return static_cast<DWORD>(static_cast<ULONGLONG>(ticks.QuadPart) * KeQueryTimeIncrement() / 10'000);
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  ToSystemTime(now, lpSystemTime);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  LARGE_INTEGER now;
  LARGE_INTEGER local;
  KeQuerySystemTime(&now);
  ExSystemTimeToLocalTime(&now, &local);
  ToSystemTime(local, lpSystemTime);
}

void GetSystemTimeAsFileTime(PFILETIME lpSystemTimeAsFileTime) {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  *lpSystemTimeAsFileTime = FILETIME{static_cast<DWORD>(now.QuadPart & 0xFFFFFFFF), static_cast<DWORD>(now.QuadPart >> 32)};
}
