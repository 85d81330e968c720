#include "l3_timers.h"

#include "l3_call_record.h"
#include "sync_wrappers.h"

namespace {

struct TimerRow {
  ULONG durationMs;
  USHORT event;
  USHORT idSlot;  // where the record keeps the running timer's id
};

// By timer number 1 to 7; the record keeps the ids as T7, T303, T305, T308,
// T313, SPID timer, T5.
constexpr TimerRow kTimers[L3_CALL_TIMERS] = {
    {4000, 0x90, 1}, {30000, 0x92, 2}, {4000, 0x93, 3}, {4000, 0x94, 4},
    {6000, 0x95, 6}, {15000, 0x96, 5}, {15000, 0x97, 0},
};

const TimerRow& RowOf(UCHAR timer) { return kTimers[timer - 1]; }

USHORT& IdOf(L3CallRecord* call, UCHAR timer) { return call->timerIds[RowOf(timer).idSlot]; }

void L3TimerExpired(USHORT id, ULONG_PTR owner) {
  auto* call = reinterpret_cast<L3CallRecord*>(owner);
  const auto timer = static_cast<UCHAR>(id & 0xFF);
  // Stopped first: the timer service would call again one period later.
  SyncTimerStop(id);
  if (timer < 1 || timer > L3_CALL_TIMERS) return;
  USHORT& running = IdOf(call, timer);
  // A timer stopped or restarted since this expiry was due is not reported.
  if (running != id) return;
  running = 0;
  SyncStackPost(call->instanceId, L3_TIMER_EXPIRY, RowOf(timer).event, 0);
}

}  // namespace

void L3TimerStart(L3CallRecord* call, L3Timer timer) {
  USHORT& id = IdOf(call, timer);
  if (id != 0 && SyncTimerRestart(id) != 0) return;
  id = SyncTimerStart(RowOf(timer).durationMs, timer, reinterpret_cast<ULONG_PTR>(call), L3TimerExpired);
}

void L3TimerStop(L3CallRecord* call, L3Timer timer) {
  USHORT& id = IdOf(call, timer);
  if (id == 0) return;
  SyncTimerStop(id);
  id = 0;
}
