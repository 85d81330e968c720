// Kernel timers: deadlines on the platform clock that signal the timer and
// queue its DPC.
#include <algorithm>

#include "dispatcher.h"
#include "ntctl/clock.h"
#include "ntctl/fatal.h"
#include "ntctl/kernel_activity.h"

namespace {

// Keeps the returned key in the timer, since Remove needs both parts to find this deadline again,
// even among timers due at the same time.
void Insert(PKTIMER timer, LONGLONG due) {
  KiDeadlineKey key = KiInsertDeadlineLocked(due, KiDeadlineKind::Timer, timer);
  timer->DueTime = key.first;
  timer->Sequence = key.second;
  timer->Header.Inserted = TRUE;
}

void Remove(PKTIMER timer) {
  KiRemoveDeadlineLocked({timer->DueTime, timer->Sequence});
  timer->Header.Inserted = FALSE;
}

}  // namespace

void KeInitializeTimer(PKTIMER Timer) { KeInitializeTimerEx(Timer, NotificationTimer); }

void KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type) {
  KiInitializeHeader(&Timer->Header, Type == NotificationTimer ? TimerNotificationObject : TimerSynchronizationObject,
                     0);
  Timer->DueTime = 0;
  Timer->Dpc = nullptr;
  Timer->Period = 0;
  Timer->Sequence = 0;
}

BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc) { return KeSetTimerEx(Timer, DueTime, 0, Dpc); }

// Setting a timer that is already queued moves it: the old deadline goes first, because the timer
// has room for just one key. The result tells whether it was queued before.
BOOLEAN KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "KeSetTimer");
  KiCheckObject(&Timer->Header, "KeSetTimer");
  NT_ASSERT_MSG(Period >= 0, "KeSetTimerEx with a negative period %d", Period);
  KiLockGuard lock(KiDispatcherLock());
  BOOLEAN wasInserted = Timer->Header.Inserted;
  if (wasInserted) Remove(Timer);
  LONGLONG now = KiInterruptTimeLocked();
  // Negative times are relative: at 100, a due time of -50 gives 150. Others are absolute system
  // times and are converted to interrupt time.
  LONGLONG due = DueTime.QuadPart < 0 ? now - DueTime.QuadPart : KiAbsoluteToInterruptTimeLocked(DueTime.QuadPart);
  Timer->Header.SignalState = 0;
  Timer->Dpc = Dpc;
  Timer->Period = Period;
  // A time already past becomes now, so the timer still expires through the queue, and a periodic
  // one counts its beat from now instead of catching up on missed periods.
  Insert(Timer, std::max(due, now));
  return wasInserted;
}

// Takes back only the deadline. The signal state stays as it is, and a DPC that an earlier expiry
// queued is not withdrawn.
BOOLEAN KeCancelTimer(PKTIMER Timer) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "KeCancelTimer");
  KiCheckObject(&Timer->Header, "KeCancelTimer");
  KiLockGuard lock(KiDispatcherLock());
  BOOLEAN wasInserted = Timer->Header.Inserted;
  if (wasInserted) Remove(Timer);
  return wasInserted;
}

BOOLEAN KeReadStateTimer(PKTIMER Timer) {
  KiCheckObject(&Timer->Header, "KeReadStateTimer");
  KiLockGuard lock(KiDispatcherLock());
  return Timer->Header.SignalState > 0;
}

// Runs under the dispatcher lock, with the deadline already out of the queue. With a period of 10
// ms, a timer due at 5 ms and handled at 7 ms is queued again for 15 ms.
void KiTimerExpired(PKTIMER timer) {
  timer->Header.Inserted = FALSE;
  timer->Header.SignalState = 1;
  // The signal state must be set first, as this is what lets waiting threads see it.
  KiWaitTest(&timer->Header);
  // A periodic timer keeps its beat from the due time, not from when the
  // clock thread came round to it.
  if (timer->Period > 0) Insert(timer, timer->DueTime + timer->Period * ntctl::kClockMillisecond);
  if (timer->Dpc != nullptr) {
    LARGE_INTEGER now;
    now.QuadPart = KiSystemTimeLocked();
    // The DPC's two arguments carry the low and high halves of the system time at expiry.
    KiInsertQueueDpcLocked(timer->Dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(now.u.LowPart)),
                           reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(static_cast<ULONG>(now.u.HighPart))));
  }
}

namespace ntctl {

// A snapshot taken under the lock: a listed timer may expire or be cancelled once this returns.
// Timers without a DPC are listed with a null routine.
std::vector<PendingCall> SetTimers() {
  KiLockGuard lock(KiDispatcherLock());
  std::vector<PendingCall> timers;
  for (void* target : KiDeadlineTargetsLocked(KiDeadlineKind::Timer)) {
    auto* timer = static_cast<PKTIMER>(target);
    const void* routine = timer->Dpc != nullptr ? reinterpret_cast<const void*>(timer->Dpc->DeferredRoutine) : nullptr;
    timers.push_back({timer, routine});
  }
  return timers;
}

}  // namespace ntctl
