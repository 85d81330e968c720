#include "ntctl/clock.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "dispatcher.h"
#include "interrupt_delivery.h"
#include "nt/time.h"
#include "ntctl/fatal.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// What a host sleep may overrun a real-clock stall by; a stall that follows
// its thread's last one within this keeps to that one's planned end.
constexpr auto kStallOverrun = std::chrono::microseconds(200);

// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr LONGLONG kUnixEpochAsSystemTime = 116'444'736'000'000'000LL;

struct ClockEvent {
  ntctl::ClockEventId id;
  std::function<void()> action;
};

struct Deadline {
  KiDeadlineKind kind;
  void* target;
};

struct Clock {
  ntctl::ClockMode mode = ntctl::ClockMode::Real;
  // Virtual mode: interrupt time as the test moved it.
  LONGLONG virtualNow = 0;
  // Real mode: interrupt time = realBaseTime + steady time since realBase.
  SteadyClock::time_point realBase = SteadyClock::now();
  LONGLONG realBaseTime = 0;
  // The values given at the last configuration, and when that was.
  LONGLONG configuredAt = 0;
  LONGLONG systemTimeAtConfig = 0;
  ULONGLONG ticksAtConfig = 0;
  ULONG increment = 100'000;
  LONGLONG bias = 0;

  std::map<KiDeadlineKey, Deadline> deadlines;
  ULONGLONG nextSequence = 1;
  std::map<ntctl::ClockEventId, std::pair<KiDeadlineKey, ClockEvent*>> events;
  ntctl::ClockEventId nextEventId = 1;
  KiThreadState* thread = nullptr;
  // Real mode: the due time the clock thread sleeps until, if any.
  std::optional<LONGLONG> aimedAt;
  // Virtual mode, while AdvanceClock runs: the time it moves the clock to,
  // and the steps the clock thread took since AdvanceClock last saw idleness.
  std::optional<LONGLONG> advancingTo;
  int stepsInRun = 0;
};

LONGLONG WallClockSystemTime() {
  auto sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochAsSystemTime + std::chrono::duration_cast<std::chrono::nanoseconds>(sinceUnixEpoch).count() / 100;
}

Clock& C() {
  static Clock* clock = [] {
    auto* c = new Clock;
    c->systemTimeAtConfig = WallClockSystemTime();
    return c;
  }();
  return *clock;
}

SteadyClock::time_point RealTimeOf(LONGLONG interruptTime) {
  return C().realBase + std::chrono::nanoseconds((interruptTime - C().realBaseTime) * 100);
}

bool SomethingDue() { return !C().deadlines.empty() && C().deadlines.begin()->first.first <= KiInterruptTimeLocked(); }

// Real mode: a deadline before the one the clock thread sleeps until.
bool SoonerThanAimed() {
  if (C().mode != ntctl::ClockMode::Real || C().deadlines.empty()) return false;
  return !C().aimedAt || C().deadlines.begin()->first.first < *C().aimedAt;
}

// Wakes the clock thread when it has work: for a due deadline, and in real
// mode for one it would otherwise sleep past. A later deadline needs no
// wake-up: the thread finds it when it next wakes.
void KickClock() {
  if (C().thread == nullptr) return;
  if (SomethingDue() || SoonerThanAimed()) KiReadyThread(C().thread);
}

void Fire(KiLockGuard& lock) {
  auto first = C().deadlines.begin();
  Deadline deadline = first->second;
  C().deadlines.erase(first);
  switch (deadline.kind) {
    case KiDeadlineKind::WaitTimeout:
      KiWaitTimedOut(static_cast<KiThreadState*>(deadline.target));
      break;
    case KiDeadlineKind::Timer:
      KiTimerExpired(static_cast<PKTIMER>(deadline.target));
      break;
    case KiDeadlineKind::ClockEvent: {
      std::unique_ptr<ClockEvent> event(static_cast<ClockEvent*>(deadline.target));
      C().events.erase(event->id);
      lock.unlock();
      event->action();
      lock.lock();
      break;
    }
  }
}

// Virtual mode: while AdvanceClock runs, the clock thread moves time on to the
// next deadline by itself whenever the machine is idle but for it, rather
// than handing each step back to AdvanceClock's thread: after events that
// woke no other thread it runs straight on, and the thread whose wait ends
// the machine's work wakes the clock thread in place of AdvanceClock. A run
// ends now and then so that AdvanceClock sees the machine go idle well within
// its safety limit.
constexpr int kStepsPerRun = 4096;

bool MayStepOnTo(LONGLONG when) {
  if (C().mode != ntctl::ClockMode::Virtual || !C().advancingTo || when > *C().advancingTo) return false;
  return ++C().stepsInRun < kStepsPerRun;
}

bool MayStepOn() { return !C().deadlines.empty() && MayStepOnTo(C().deadlines.begin()->first.first); }

void StepOn() { C().virtualNow = std::max(C().virtualNow, C().deadlines.begin()->first.first); }

void ClockThreadMain() {
  KiLockGuard lock(KiDispatcherLock());
  KiThreadState* self = C().thread;
  for (;;) {
    while (SomethingDue()) {
      // On the real clock, events that fall due together (the clock ran
      // late) still leave the interrupt routines their turn between them,
      // or a chip's FIFO would overflow before its routine ran.
      if (C().mode == ntctl::ClockMode::Real) KiWaitForInterruptsLocked(self, lock);
      if (SomethingDue()) Fire(lock);
    }
    if (KiRunningThreadsLocked() == 1 && MayStepOn()) {
      StepOn();
      continue;
    }
    if (C().mode == ntctl::ClockMode::Real && !C().deadlines.empty()) {
      C().aimedAt = C().deadlines.begin()->first.first;
      KiBlockThreadUntil(self, lock, RealTimeOf(*C().aimedAt));
    } else {
      C().aimedAt.reset();
      KiBlockThread(self, lock);
    }
  }
}

void CheckVirtual(const char* caller) {
  NT_ASSERT_MSG(C().mode == ntctl::ClockMode::Virtual, "%s needs the virtual clock", caller);
}

void CheckNotPlatformThread(const char* caller) {
  NT_ASSERT_MSG(!KiCurrentThreadState()->counted, "%s on platform thread %s, which would wait for itself", caller,
                KiCurrentThreadState()->name.c_str());
}

}  // namespace

LONGLONG KiInterruptTimeLocked() {
  if (C().mode == ntctl::ClockMode::Virtual) return C().virtualNow;
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - C().realBase);
  return C().realBaseTime + elapsed.count() / 100;
}

LONGLONG KiSystemTimeLocked() { return C().systemTimeAtConfig + (KiInterruptTimeLocked() - C().configuredAt); }

LONGLONG KiAbsoluteToInterruptTimeLocked(LONGLONG systemTime) {
  return systemTime - C().systemTimeAtConfig + C().configuredAt;
}

ULONGLONG KiTickCountLocked() {
  return C().ticksAtConfig + static_cast<ULONGLONG>(KiInterruptTimeLocked() - C().configuredAt) / C().increment;
}

ULONG KiTimeIncrementLocked() { return C().increment; }

LONGLONG KiTimeZoneBiasLocked() { return C().bias; }

KiDeadlineKey KiInsertDeadlineLocked(LONGLONG due, KiDeadlineKind kind, void* target) {
  KiDeadlineKey key{due, C().nextSequence++};
  C().deadlines.emplace(key, Deadline{kind, target});
  if (C().thread == nullptr) C().thread = KiStartServiceThreadLocked("clock thread", ClockThreadMain);
  KickClock();
  return key;
}

bool KiClockTakesOverIdleLocked() {
  if (C().thread == nullptr || C().thread->woken || !MayStepOn()) return false;
  StepOn();
  KiReadyThread(C().thread);
  return true;
}

void KiRemoveDeadlineLocked(const KiDeadlineKey& key) { C().deadlines.erase(key); }

std::vector<void*> KiDeadlineTargetsLocked(KiDeadlineKind kind) {
  std::vector<void*> targets;
  for (const auto& [key, deadline] : C().deadlines) {
    if (deadline.kind == kind) targets.push_back(deadline.target);
  }
  return targets;
}

void KeStallExecutionProcessor(ULONG MicroSeconds) {
  LONGLONG length = static_cast<LONGLONG>(MicroSeconds) * ntctl::kClockMicrosecond;
  {
    KiLockGuard lock(KiDispatcherLock());
    if (C().mode == ntctl::ClockMode::Virtual) {
      // A busy wait moves virtual time itself; waiting for idleness here
      // would never end when the stall runs inside RunUntilIdle.
      C().virtualNow += length;
      KickClock();
      return;
    }
  }
  // The processor is given up for the stall rather than spun, so that a
  // machine of many threads on few cores loses none to a stalling driver.
  // A driver stalls in short slices, and each host sleep overruns its slice
  // by about its own length: a slice that follows the last one at once ends
  // where the last one was planned to end plus its own length, so a run of
  // slices lasts their sum and not twice it (a slice of such a run may end by
  // the last one's overrun early; the run as a whole never does).
  static thread_local SteadyClock::time_point plannedEnd;
  const auto now = SteadyClock::now();
  const auto from = now - plannedEnd < kStallOverrun ? plannedEnd : now;
  plannedEnd = from + std::chrono::nanoseconds(length * 100);
  std::this_thread::sleep_until(plannedEnd);
}

namespace ntctl {

void ConfigureClock(const ClockSettings& settings) {
  NT_ASSERT_MSG(settings.timeIncrement > 0, "ConfigureClock with a time increment of 0");
  KiLockGuard lock(KiDispatcherLock());
  LONGLONG now = KiInterruptTimeLocked();
  C().mode = settings.mode;
  C().virtualNow = now;
  C().realBase = SteadyClock::now();
  C().realBaseTime = now;
  C().configuredAt = now;
  C().systemTimeAtConfig = settings.systemTime.value_or(WallClockSystemTime());
  C().ticksAtConfig = settings.tickCount;
  C().increment = settings.timeIncrement;
  C().bias = static_cast<LONGLONG>(settings.timeZoneBiasMinutes) * 60 * kClockSecond;
  // The sleep was aimed on the old mode's time.
  if (C().thread != nullptr) KiReadyThread(C().thread);
}

ClockMode GetClockMode() {
  KiLockGuard lock(KiDispatcherLock());
  return C().mode;
}

std::int64_t InterruptTime() {
  KiLockGuard lock(KiDispatcherLock());
  return KiInterruptTimeLocked();
}

void RunUntilIdle() {
  CheckNotPlatformThread("RunUntilIdle");
  KiLockGuard lock(KiDispatcherLock());
  KiWaitForIdleLocked(lock);
}

void AdvanceClock(std::int64_t duration) {
  CheckNotPlatformThread("AdvanceClock");
  NT_ASSERT_MSG(duration >= 0, "AdvanceClock by a negative duration %lld", static_cast<long long>(duration));
  KiLockGuard lock(KiDispatcherLock());
  CheckVirtual("AdvanceClock");
  KiWaitForIdleLocked(lock);
  LONGLONG end = C().virtualNow + duration;
  C().advancingTo = end;
  while (!C().deadlines.empty() && C().deadlines.begin()->first.first <= end) {
    C().virtualNow = std::max(C().virtualNow, C().deadlines.begin()->first.first);
    // Time-outs and timers only change dispatcher state, so they are fired
    // here; that spares a hand-over to the clock thread at every step.
    while (SomethingDue() && C().deadlines.begin()->second.kind != KiDeadlineKind::ClockEvent) Fire(lock);
    KickClock();
    KiWaitForIdleLocked(lock);
    C().stepsInRun = 0;
  }
  C().advancingTo.reset();
  C().virtualNow = std::max(C().virtualNow, end);
}

ClockEventId ScheduleClockEvent(std::int64_t when, std::function<void()> action) {
  KiLockGuard lock(KiDispatcherLock());
  ClockEventId id = C().nextEventId++;
  auto* event = new ClockEvent{id, std::move(action)};
  KiDeadlineKey key = KiInsertDeadlineLocked(when, KiDeadlineKind::ClockEvent, event);
  C().events.emplace(id, std::make_pair(key, event));
  return id;
}

bool ContinueClockEvent(std::int64_t when) {
  KiThreadState* self = KiCurrentThreadState();
  KiLockGuard lock(KiDispatcherLock());
  if (self != C().thread || when < C().virtualNow || KiRunningThreadsLocked() != 1) return false;
  if (!C().deadlines.empty() && C().deadlines.begin()->first.first <= when) return false;
  if (!MayStepOnTo(when)) return false;
  C().virtualNow = when;
  return true;
}

void CancelClockEvent(ClockEventId id) {
  KiLockGuard lock(KiDispatcherLock());
  auto found = C().events.find(id);
  if (found == C().events.end()) return;
  KiRemoveDeadlineLocked(found->second.first);
  delete found->second.second;
  C().events.erase(found);
}

}  // namespace ntctl
