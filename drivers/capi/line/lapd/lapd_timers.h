// The four link timers (T200, T202, T203 and the release delay). Expiry runs
// in the timer thread; it only posts the timer's event to the link's own
// instance, so the machines run in the stack thread.
#pragma once

#include "lapd_link.h"

// Restarts a running timer from its full duration, else starts it.
void L2TimerStart(LapdLink& link, UCHAR timer);
void L2TimerStop(LapdLink& link, UCHAR timer);
bool L2TimerRunning(const LapdLink& link, UCHAR timer);

// The timer service's callback; `owner` is the link.
void L2TimerExpired(USHORT id, ULONG_PTR owner);
