// Time in user mode, from the platform clock and the machine's time zone.
#pragma once

#include "win32/base_types.h"
#include "win32/registry.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 is Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// Milliseconds since the machine started, wrapping at 2^32.
DWORD GetTickCount();
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
// UTC in 100-ns units since 1601.
void GetSystemTimeAsFileTime(PFILETIME lpSystemTimeAsFileTime);
