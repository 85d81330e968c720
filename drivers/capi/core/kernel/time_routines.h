// Time as the driver's layers see it: milliseconds since system start, busy
// waits for chip and bus delays, and the fax header's date text.
#pragma once

#include "ntdef.h"

// Tick count times the time increment, formed in 64 bits and cut to u32
// milliseconds: the value wraps only after 2^32 ms. Result 1.
ULONG GetTickCountMs(ULONG* out);

ULONG GetTickMs();

// Busy-waits in slices of at most 50 µs. Result 1.
ULONG StallMicroseconds(ULONG microseconds);

inline constexpr ULONG FAX_DATE_TIME_LENGTH = 14;

// The current local time as "dd.mm.yy hh:mm" (style 1), "yy.mm.dd hh:mm"
// (style 2) or "mm/dd/yy hh:mm" (any other style). Writes at most `size`
// bytes, NUL included. Result 1.
ULONG FormatFaxDateTime(char* buffer, ULONG size, ULONG style);
