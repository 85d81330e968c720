// The two timers of the activation machine on the driver's timer service.
// Their expiry comes back to the machine as an event through the stack ring.
#pragma once

#include "l1_instance.h"
#include "ntdef.h"

inline constexpr USHORT L1_TIMER_ACTIVATION = 1;    // timer 1: the wait for activation
inline constexpr USHORT L1_TIMER_DEACTIVATION = 2;  // timer 2: the grace before reporting a loss
inline constexpr ULONG L1_TIMER_ACTIVATION_MS = 7900;
inline constexpr ULONG L1_TIMER_DEACTIVATION_MS = 500;

// Inside SyncCall. A running timer starts again from now. When the timer
// service has no slot the timer counts as not running. Other numbers do
// nothing.
void L1TimerStart(L1Instance* layer1, USHORT timer);
void L1TimerStop(L1Instance* layer1, USHORT timer);
bool L1TimerRunning(const L1Instance* layer1, USHORT timer);

// Inside SyncCall: stops the timer and posts its expiry event to the
// instance.
void L1TimerExpired(USHORT timerId, L1Instance* layer1);

// The callback layer 1 gives the timer service: the expiry inside SyncCall.
void SyncL1TimerExpired(USHORT timerId, ULONG_PTR layer1);
