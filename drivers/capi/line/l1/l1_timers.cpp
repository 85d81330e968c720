/*
 * Keeps each timer's service id in a field of the L1Instance, where 0 means not running. An expiry
 * enters through SyncL1TimerExpired, which has SyncRun call L1TimerExpired to clear that field and
 * post the machine's event.
 */
#include "l1_timers.h"

#include "l1_state_machine.h"
#include "line_event_seams.h"
#include "stack_ring.h"
#include "sync_call.h"
#include "timer_service.h"

namespace {

struct L1Timer {
  USHORT L1Instance::*id;
  ULONG duration;
  USHORT expiry;  // the machine's event
};

const L1Timer* Timer(USHORT timer) {
  static const L1Timer timers[] = {
      {&L1Instance::timer1, L1_TIMER_ACTIVATION_MS, L1_EVENT_T1},
      {&L1Instance::timer2, L1_TIMER_DEACTIVATION_MS, L1_EVENT_T2},
  };
  // Numbers start at 1, so timer 2 picks timers[1]; any other number, 0 included, gives null
  // instead of an index outside the table.
  return timer == L1_TIMER_ACTIVATION || timer == L1_TIMER_DEACTIVATION ? &timers[timer - 1] : nullptr;
}

}  // namespace

void L1TimerStart(L1Instance* layer1, USHORT timer) {
  const L1Timer* t = Timer(timer);
  if (t == nullptr) return;
  USHORT& id = layer1->*t->id;
  // Unless the restart returns 1, a new timer is started and its id replaces the old one.
  if (id != 0 && TimerRestart(id) == 1) return;
  id = TimerStart(t->duration, static_cast<UCHAR>(timer), reinterpret_cast<ULONG_PTR>(layer1), SyncL1TimerExpired);
}

void L1TimerStop(L1Instance* layer1, USHORT timer) {
  const L1Timer* t = Timer(timer);
  if (t == nullptr) return;
  USHORT& id = layer1->*t->id;
  if (id == 0) return;
  TimerStop(id);
  id = 0;
}

bool L1TimerRunning(const L1Instance* layer1, USHORT timer) {
  const L1Timer* t = Timer(timer);
  return t != nullptr && layer1->*t->id != 0;
}

void L1TimerExpired(USHORT timerId, L1Instance* layer1) {
  TimerStop(timerId);
  // The id's low byte is taken as the timer number: 0x0302 selects timer 2.
  const L1Timer* t = Timer(timerId & 0xFF);
  if (t == nullptr) return;
  layer1->*t->id = 0;
  StackPost(layer1->instanceId, L1_CHIP_EVENT, t->expiry, 0);
}

void SyncL1TimerExpired(USHORT timerId, ULONG_PTR layer1) {
  SyncRun("SyncL1TimerExpired", L1TimerExpired, timerId, reinterpret_cast<L1Instance*>(layer1));
}
