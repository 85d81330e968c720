// The link's two timers on the timer service: T1 (1 s, N2 = 7 retries) and
// the XID timer (200 ms, 2 retries).
#pragma once

#include "lapb_link.h"
#include "ntdef.h"

inline constexpr UCHAR LAPB_T1 = 1;
inline constexpr UCHAR LAPB_XID_TIMER = 3;
inline constexpr ULONG LAPB_T1_MS = 1000;
inline constexpr ULONG LAPB_XID_TIMER_MS = 200;

// Starts the timer, or starts its period again when it runs.
void LapbTimerStart(LapbLinkRecord& link, UCHAR timer);
void LapbTimerStop(LapbLinkRecord& link, UCHAR timer);
// The timer service's callback: posts the expiry to entity 8 in information
// transfer, else to entity 7.
void LapbTimerExpired(USHORT id, ULONG_PTR owner);
