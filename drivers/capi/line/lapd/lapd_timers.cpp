/*
 * Maps each link timer to one slot in the link that holds the timer service's id, or 0 when idle.
 * Starting fills the slot, while stopping and expiry empty it.
 */
#include "lapd_timers.h"

#include "lapd_codes.h"
#include "sync_wrappers.h"

namespace {

// Indexed by timer number minus one, so the order must follow the LAPD timer numbers.
constexpr ULONG kDurations[LAPD_TIMERS] = {LAPD_T200_MS, LAPD_T202_MS, LAPD_T203_MS, LAPD_RELEASE_DELAY_MS};

}  // namespace

void L2TimerStart(LapdLink& link, UCHAR timer) {
  USHORT& id = link.timerIds[timer - 1];
  // A restart that returns 0 falls through to a fresh start, which replaces the old id.
  if (id != 0 && SyncTimerRestart(id) != 0) {
    return;
  }
  id = SyncTimerStart(kDurations[timer - 1], timer, reinterpret_cast<ULONG_PTR>(&link), L2TimerExpired);
}

void L2TimerStop(LapdLink& link, UCHAR timer) {
  USHORT& id = link.timerIds[timer - 1];
  if (id != 0) {
    SyncTimerStop(id);
    id = 0;
  }
}

bool L2TimerRunning(const LapdLink& link, UCHAR timer) { return link.timerIds[timer - 1] != 0; }

void L2TimerExpired(USHORT id, ULONG_PTR owner) {
  auto& link = *reinterpret_cast<LapdLink*>(owner);
  // The low byte of a service id is the timer number.
  const auto timer = static_cast<UCHAR>(id & 0xFF);
  // Stopped first: the timer service would call again one period later.
  SyncTimerStop(id);
  // A slot that meanwhile holds another id is left alone.
  if (timer >= 1 && timer <= LAPD_TIMERS && link.timerIds[timer - 1] == id) {
    link.timerIds[timer - 1] = 0;
  }
  switch (timer) {
    case LAPD_T200:
      SyncStackPost(link.instanceId, L2_LINK_EVENT, link.rc == LAPD_N200 ? EV_T200_LAST : EV_T200, 0);
      break;
    case LAPD_T202:
      SyncStackPost(link.instanceId, L2_TEI_EVENT, TEI_EV_T202, 0);
      break;
    case LAPD_T203:
      SyncStackPost(link.instanceId, L2_LINK_EVENT, EV_T203, 0);
      break;
    case LAPD_RELEASE_DELAY:
      SyncStackPost(link.instanceId, L2_LINK_EVENT, EV_RELEASE_REQ, 0);
      break;
    default:
      break;
  }
}
