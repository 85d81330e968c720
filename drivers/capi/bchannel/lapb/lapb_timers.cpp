/*
 * Runs the link's two timers, keeping each one's id in the link record, where 0 means stopped, and
 * turns an expiry into an event posted to the entity that fits the link state.
 */
#include "lapb_timers.h"

#include "lapb_primitives.h"
#include "lapb_events.h"
#include "lapb_stack_access.h"
#include "sync_wrappers.h"

namespace {

// Null for any other number; start and stop dereference the result, so they accept just these two.
USHORT* TimerId(LapbLinkRecord& link, UCHAR timer) {
  switch (timer) {
    case LAPB_T1:
      return &link.t1Timer;
    case LAPB_XID_TIMER:
      return &link.xidTimer;
    default:
      return nullptr;
  }
}

}  // namespace

void LapbTimerStart(LapbLinkRecord& link, UCHAR timer) {
  USHORT& id = *TimerId(link, timer);
  // A restart that returns 0 falls through to a new timer.
  if (id != 0 && SyncTimerRestart(id) != 0) {
    return;
  }
  const ULONG duration = timer == LAPB_T1 ? LAPB_T1_MS : LAPB_XID_TIMER_MS;
  id = SyncTimerStart(duration, timer, reinterpret_cast<ULONG_PTR>(&link), LapbTimerExpired);
}

void LapbTimerStop(LapbLinkRecord& link, UCHAR timer) {
  USHORT& id = *TimerId(link, timer);
  if (id != 0) {
    SyncTimerStop(id);
    id = 0;
  }
}

void LapbTimerExpired(USHORT id, ULONG_PTR owner) {
  auto& link = *reinterpret_cast<LapbLinkRecord*>(owner);
  const auto timer = static_cast<UCHAR>(id & 0xFF);
  // Stopped first: the timer service would call again one period later.
  SyncTimerStop(id);
  USHORT* recorded = TimerId(link, timer);
  if (recorded == nullptr) {
    return;
  }
  // A different id in the record belongs to a newer timer and is kept.
  if (*recorded == id) {
    *recorded = 0;
  }
  const USHORT event = timer == LAPB_T1 ? LAPB_EV_T1 : LAPB_EV_XID_TIMER;
  const USHORT entity = link.linkState == LAPB_INFORMATION_TRANSFER ? ENTITY_LAPB_BUSY : ENTITY_LAPB;
  LapbPost(link, entity, event);
}
