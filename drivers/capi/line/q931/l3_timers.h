// The seven call timers of a layer-3 call record, on the timer service. An
// expiry posts primitive 9 with its event to the record's own instance, so
// the event runs in the stack thread.
#pragma once

#include "ntdef.h"

struct L3CallRecord;

enum L3Timer : UCHAR {
  L3_T303 = 1,
  L3_T305 = 2,
  L3_T308 = 3,
  L3_T313 = 4,
  L3_T5 = 5,
  L3_SPID_TIMER = 6,
  L3_T7 = 7,
};

// L3Entity's primitive for an expiry; the parameter is the event.
inline constexpr USHORT L3_TIMER_EXPIRY = 9;

// A running timer starts again from its full duration.
void L3TimerStart(L3CallRecord* call, L3Timer timer);
void L3TimerStop(L3CallRecord* call, L3Timer timer);
