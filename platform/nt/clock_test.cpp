/*
 * Tests waits, timers, clock events and time conversion, mostly on a virtual clock that stands
 * still until a test moves it. Advancing that clock stops at each deadline on the way and lets the
 * woken threads finish, so results can be compared exactly and without sleeping. The last tests
 * use the real clock; they check lower bounds on elapsed time and, for stalls, upper bounds on
 * processor time.
 */
#include "ntctl/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nt/ke.h"
#include "nt/time.h"
#include "testsupport/system_thread.h"
#include "testsupport/virtual_clock.h"

namespace {

using testsupport::Join;
using testsupport::RelativeTime;
using testsupport::StartSystemThread;
using ntctl::kClockMillisecond;
using ntctl::kClockSecond;

class ClockTest : public testsupport::VirtualClockTest {};

// Ticks times the increment gives 100-ns units, and 10,000 of those are a millisecond: 5 ticks of
// 100,000 units make 50 ms. The cast to 32 bits makes the result wrap.
ULONG TickCountMs() {
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  return static_cast<ULONG>(static_cast<ULONGLONG>(ticks.QuadPart) * KeQueryTimeIncrement() / 10'000);
}

LONGLONG SystemTime() {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  return now.QuadPart;
}

TEST_F(ClockTest, WaiterWithOneSecondTimeOutWakesExactlyWhenOneSecondHasPassed) {
  KEVENT never;
  KeInitializeEvent(&never, NotificationEvent, FALSE);
  // Atomic because the waiter writes these while the test's thread reads them.
  std::atomic<NTSTATUS> result{STATUS_PENDING};
  std::atomic<LONGLONG> wokeAt{0};
  LONGLONG start = SystemTime();
  HANDLE waiter = StartSystemThread([&] {
    LARGE_INTEGER timeout = RelativeTime(kClockSecond);
    result = KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout);
    wokeAt = SystemTime();
  });
  // The time-out is relative, so the waiter must have begun its wait before time moves, or it
  // would count from a later start.
  ntctl::RunUntilIdle();
  EXPECT_EQ(result, STATUS_PENDING) << "woke before time moved";
  ntctl::AdvanceClock(kClockSecond - 1);
  EXPECT_EQ(result, STATUS_PENDING) << "woke 100 ns before its time-out";
  ntctl::AdvanceClock(1);
  EXPECT_EQ(result, STATUS_TIMEOUT);
  // Virtual time stands still while the woken thread runs, so the difference is exact to the unit.
  EXPECT_EQ(wokeAt - start, kClockSecond);
  Join(waiter);
}

TEST_F(ClockTest, AbsoluteTimeOutIsASystemTime) {
  KEVENT never;
  KeInitializeEvent(&never, NotificationEvent, FALSE);
  std::atomic<NTSTATUS> result{STATUS_PENDING};
  LARGE_INTEGER due;
  // A positive due time is a point in system time, a negative one an interval. Here it is fixed
  // before the thread starts, so it doesn't matter when the wait begins.
  due.QuadPart = SystemTime() + 250 * kClockMillisecond;
  HANDLE waiter =
      StartSystemThread([&] { result = KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &due); });
  // AdvanceClock first lets the new thread run until it blocks. 249 ms leaves the wait 1 ms short,
  // and the next call supplies exactly that.
  ntctl::AdvanceClock(249 * kClockMillisecond);
  EXPECT_EQ(result, STATUS_PENDING);
  ntctl::AdvanceClock(kClockMillisecond);
  EXPECT_EQ(result, STATUS_TIMEOUT);
  Join(waiter);
}

TEST_F(ClockTest, SignalBeforeTheTimeOutWinsAndTheTimeOutIsWithdrawn) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  std::atomic<NTSTATUS> result{STATUS_PENDING};
  HANDLE waiter = StartSystemThread([&] {
    LARGE_INTEGER timeout = RelativeTime(kClockSecond);
    result = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
  });
  // Half of the time-out has passed when the event is set, so the wait ends with 500 ms left. The
  // later advance of a full second goes beyond the moment the time-out would have fired.
  ntctl::AdvanceClock(500 * kClockMillisecond);
  KeSetEvent(&event, 0, FALSE);
  Join(waiter);
  EXPECT_EQ(result, STATUS_SUCCESS);
  ntctl::AdvanceClock(kClockSecond);  // the withdrawn time-out must not fire into a later wait
}

TEST_F(ClockTest, DelayExecutionRunsOnTheClock) {
  std::atomic<bool> done{false};
  HANDLE sleeper = StartSystemThread([&] {
    LARGE_INTEGER interval = RelativeTime(10 * kClockMillisecond);
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &interval), STATUS_SUCCESS);
    done = true;
  });
  ntctl::AdvanceClock(9 * kClockMillisecond);
  EXPECT_FALSE(done);
  // The advance returns only once the machine is idle again, so the sleeper has already set the
  // flag when it is read.
  ntctl::AdvanceClock(kClockMillisecond);
  EXPECT_TRUE(done);
  Join(sleeper);
}

TEST_F(ClockTest, StallMovesVirtualTimeByItsOwnLength) {
  LONGLONG before = ntctl::InterruptTime();
  // In virtual mode the stall itself adds its length to the clock, 2,500 units of 100 ns here, so
  // no AdvanceClock is needed.
  KeStallExecutionProcessor(250);
  EXPECT_EQ(ntctl::InterruptTime() - before, 250 * ntctl::kClockMicrosecond);
}

// Shared by the test and the DPC. It lives on the test's stack, so the chain must have ended
// before the function that owns it returns.
struct TimerChain {
  KTIMER timer;
  KDPC dpc;
  LONGLONG start;
  std::vector<LONGLONG> trace;
  size_t remaining;
};

void ChainDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* chain = static_cast<TimerChain*>(context);
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  // Each expiry leaves two entries: the time since the start, then the absolute tick count.
  chain->trace.push_back(static_cast<LONGLONG>(KeQueryInterruptTime()) - chain->start);
  chain->trace.push_back(ticks.QuadPart);
  // The count drops first, so the last expiry sets no new timer. The interval counts from now, and
  // as virtual time doesn't move during the DPC, the expiries don't drift.
  if (--chain->remaining > 0) KeSetTimer(&chain->timer, RelativeTime(50 * kClockMillisecond), &chain->dpc);
}

std::vector<LONGLONG> RunTimerChainForTenMinutes() {
  // Set up anew for each run: the trace holds absolute tick counts, which would otherwise go on
  // from where the first run ended.
  testsupport::UseVirtualClock();
  TimerChain chain;
  // Twenty expiries a second for 600 seconds make 12,000.
  chain.remaining = 10 * 60 * 20;
  KeInitializeTimer(&chain.timer);
  KeInitializeDpc(&chain.dpc, ChainDpc, &chain);
  chain.start = ntctl::InterruptTime();
  KeSetTimer(&chain.timer, RelativeTime(50 * kClockMillisecond), &chain.dpc);
  ntctl::AdvanceClock(10 * 60 * kClockSecond);
  EXPECT_EQ(chain.remaining, 0u) << "every timer of the chain must have fired";
  return chain.trace;
}

TEST_F(ClockTest, ChainOfFiftyMillisecondTimersOverTenMinutesGivesTheSameTraceEveryRun) {
  auto began = std::chrono::steady_clock::now();
  std::vector<LONGLONG> first = RunTimerChainForTenMinutes();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  // Only recorded for the report; no limit is set on it, as it depends on the host.
  RecordProperty("RealMillisecondsForTenVirtualMinutes", static_cast<int>(elapsed.count()));
  std::vector<LONGLONG> second = RunTimerChainForTenMinutes();

  // Two entries for each of the 12,000 expiries, hence the step of 2 below. The second expiry, at
  // i = 2, must show 100 ms and 10 ticks.
  ASSERT_EQ(first.size(), 2u * 12'000);
  for (size_t i = 0; i < first.size(); i += 2) {
    ASSERT_EQ(first[i], static_cast<LONGLONG>(i / 2 + 1) * 50 * kClockMillisecond) << "expiry " << i / 2;
    ASSERT_EQ(first[i + 1], static_cast<LONGLONG>(i / 2 + 1) * 5) << "tick count at expiry " << i / 2;
  }
  EXPECT_EQ(first, second);
}

TEST_F(ClockTest, TickCountWrapsLikeTheMillisecondCounter) {
  // 96 ms before a 32-bit millisecond counter wraps, in 10 ms ticks.
  constexpr std::uint64_t kTicksBeforeWrap = (0x1'0000'0000ULL - 96) / 10;
  testsupport::UseVirtualClock({.tickCount = kTicksBeforeWrap});
  // 4,294,967,200 ms before the wrap are 429,496,720 ticks of 10 ms, and that many milliseconds in
  // hexadecimal is FFFFFFA0.
  EXPECT_EQ(TickCountMs(), 0xFFFF'FFA0u);

  KTIMER timer;
  KeInitializeTimer(&timer);
  KeSetTimer(&timer, RelativeTime(150 * kClockMillisecond), nullptr);
  ntctl::AdvanceClock(100 * kClockMillisecond);
  // 4,294,967,200 + 100 is 4 more than 2 to the power of 32, so the 32-bit value is 4. The 64-bit
  // tick count has just grown by 10.
  EXPECT_EQ(TickCountMs(), 4u) << "the counter wraps to 4 ms after 100 ms";
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  EXPECT_EQ(static_cast<std::uint64_t>(ticks.QuadPart), kTicksBeforeWrap + 10) << "the 64-bit count does not wrap";
  EXPECT_FALSE(KeReadStateTimer(&timer));
  ntctl::AdvanceClock(50 * kClockMillisecond);
  EXPECT_TRUE(KeReadStateTimer(&timer)) << "a timer across the wrap fires on time";
  EXPECT_EQ(TickCountMs(), 54u);
}

TEST_F(ClockTest, PeriodicTimerSignalsEachPeriodUntilCancelled) {
  KTIMER timer;
  // A synchronization timer resets when it releases a wait, so each expiry lets the loop go round
  // once.
  KeInitializeTimerEx(&timer, SynchronizationTimer);
  std::atomic<int> beats{0};
  std::atomic<bool> stop{false};
  HANDLE counter = StartSystemThread([&] {
    while (!stop) {
      KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr);
      beats++;
    }
  });
  // The first expiry comes after 100 ms and the later ones every 30 ms. FALSE says that the timer
  // was not already set.
  EXPECT_FALSE(KeSetTimerEx(&timer, RelativeTime(100 * kClockMillisecond), 30, nullptr));
  ntctl::AdvanceClock(100 * kClockMillisecond);
  EXPECT_EQ(beats, 1);
  ntctl::AdvanceClock(90 * kClockMillisecond);
  // The clock is now at 190 ms, with expiries at 100, 130, 160 and 190.
  EXPECT_EQ(beats, 4) << "100 ms, then every 30 ms";
  // A periodic timer is still set after it has expired, so the first cancel finds it and the
  // second does not.
  EXPECT_TRUE(KeCancelTimer(&timer));
  EXPECT_FALSE(KeCancelTimer(&timer));
  ntctl::AdvanceClock(kClockSecond);
  EXPECT_EQ(beats, 4) << "a cancelled timer stays quiet";
  // The counter is blocked in its wait and can't see the flag yet. A due time of 0 has long
  // passed, so the timer expires at once, and the thread counts one more beat and leaves.
  stop = true;
  LARGE_INTEGER now{};
  KeSetTimer(&timer, now, nullptr);
  Join(counter);
}

TEST_F(ClockTest, ClockEventsRunInTimeOrderAndInScheduleOrderAtOneTime) {
  std::vector<int> order;
  LONGLONG now = ntctl::InterruptTime();
  // Scheduled in an order different from that of their times. Deadlines are sorted by due time and
  // then by a running number, so the two events at 10 keep the order of their calls.
  ntctl::ScheduleClockEvent(now + 20, [&] { order.push_back(3); });
  ntctl::ScheduleClockEvent(now + 10, [&] { order.push_back(1); });
  ntctl::ScheduleClockEvent(now + 10, [&] { order.push_back(2); });
  ntctl::ClockEventId cancelled = ntctl::ScheduleClockEvent(now + 15, [&] { order.push_back(99); });
  ntctl::CancelClockEvent(cancelled);
  // Stops exactly where the cancelled event would have run, while the one at 20 is still waiting.
  ntctl::AdvanceClock(15);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  ntctl::AdvanceClock(5);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  ntctl::CancelClockEvent(cancelled);  // cancelling twice does nothing
}

TEST_F(ClockTest, ClockEventScheduledFromAClockEventRunsInTheSameAdvance) {
  std::vector<LONGLONG> ranAt;
  LONGLONG start = ntctl::InterruptTime();
  ntctl::ScheduleClockEvent(start + 10, [&] {
    ranAt.push_back(ntctl::InterruptTime() - start);
    // The new event is due at 15, before the advance ends at 100. The earliest deadline is looked
    // up afresh at each step, so events added on the way are found too.
    ntctl::ScheduleClockEvent(ntctl::InterruptTime() + 5, [&] { ranAt.push_back(ntctl::InterruptTime() - start); });
  });
  ntctl::AdvanceClock(100);
  EXPECT_EQ(ranAt, (std::vector<LONGLONG>{10, 15}));
}

// The clock runs from one device event to the next by itself only while no
// thread has anything to do: a thread an event wakes runs at that event's
// time, before any later event.
TEST_F(ClockTest, AThreadAClockEventWakesRunsBeforeTheNextEvent) {
  KEVENT wake;
  KeInitializeEvent(&wake, SynchronizationEvent, FALSE);
  // Notes come from both the clock's thread and the waiter, so the list needs a lock.
  std::mutex guard;
  std::vector<std::pair<std::string, LONGLONG>> seen;
  const LONGLONG start = ntctl::InterruptTime();
  auto note = [&](const char* who) {
    std::lock_guard lock(guard);
    seen.emplace_back(who, ntctl::InterruptTime() - start);
  };
  HANDLE waiter = StartSystemThread([&] {
    KeWaitForSingleObject(&wake, Executive, KernelMode, FALSE, nullptr);
    note("thread");
  });
  // Puts the waiter into its wait first, so that the event at 30 is what wakes it.
  ntctl::RunUntilIdle();
  for (LONGLONG at = 10; at <= 50; at += 10) {
    // The loop variable is captured by value, as it has changed by the time the event runs; the
    // rest outlives the advance and is captured by reference.
    ntctl::ScheduleClockEvent(start + at, [&, at] {
      note("event");
      if (at == 30) KeSetEvent(&wake, 0, FALSE);
    });
  }
  ntctl::AdvanceClock(100);
  Join(waiter);
  // The thread's entry carries the time 30 and stands before the event at 40: while the woken
  // thread is running, the clock thread doesn't step on to the next deadline.
  const std::vector<std::pair<std::string, LONGLONG>> expected{
      {"event", 10}, {"event", 20}, {"event", 30}, {"thread", 30}, {"event", 40}, {"event", 50}};
  EXPECT_EQ(seen, expected);
}

TEST_F(ClockTest, ALongRunOfDeviceEventsRunsEachAtItsTime) {
  constexpr LONGLONG kPeriod = 1'250;  // one B-channel octet
  // More than the 4096 steps the clock thread takes in one run, so the test also covers the
  // hand-over to AdvanceClock and back between runs.
  constexpr int kEvents = 20'000;
  const LONGLONG start = ntctl::InterruptTime();
  std::vector<LONGLONG> late;
  int ran = 0;
  std::function<void()> tick = [&] {
    // Computed from the start and the count, not from the current time, so one late event would
    // not shift the expected time of those after it.
    const LONGLONG due = start + (ran + 1) * kPeriod;
    if (ntctl::InterruptTime() != due) late.push_back(ran);
    // Each call schedules a copy of the function, which refers back to this variable; the variable
    // must therefore live until the last event has run.
    if (++ran < kEvents) ntctl::ScheduleClockEvent(due + kPeriod, tick);
  };
  ntctl::ScheduleClockEvent(start + kPeriod, tick);
  ntctl::AdvanceClock(kEvents * kPeriod);
  EXPECT_EQ(ran, kEvents);
  // gtest builds the message only when the check fails, so the first element is not read from an
  // empty list.
  EXPECT_TRUE(late.empty()) << late.size() << " events ran off their time, the first #" << late.front();
  EXPECT_EQ(ntctl::InterruptTime() - start, kEvents * kPeriod);
}

// An event that goes on by itself stops where another event falls due first,
// so the other runs in its place in time.
TEST_F(ClockTest, AnEventGoesOnByItselfOnlyUntilAnotherFallsDue) {
  constexpr LONGLONG kPeriod = 10;
  const LONGLONG start = ntctl::InterruptTime();
  std::vector<LONGLONG> ranAt;
  std::vector<LONGLONG> refusedAt;
  std::function<void()> slots = [&] {
    for (LONGLONG next = ntctl::InterruptTime() - start;; ) {
      ranAt.push_back(next);
      next += kPeriod;
      if (next > 60) return;
      // On success the clock already stands at the new time and the loop does the next slot within
      // the same event. On refusal the slot is scheduled as an ordinary event, so that whatever is
      // due first can run.
      if (!ntctl::ContinueClockEvent(start + next)) {
        refusedAt.push_back(next);
        ntctl::ScheduleClockEvent(start + next, slots);
        return;
      }
    }
  };
  ntctl::ScheduleClockEvent(start + kPeriod, slots);
  // Noted with a minus sign to tell it from the slots. It falls between 20 and 30, which makes the
  // step to 30 the one that is refused.
  ntctl::ScheduleClockEvent(start + 25, [&] { ranAt.push_back(-(ntctl::InterruptTime() - start)); });
  ntctl::AdvanceClock(100);
  // After the event at 25 nothing else is pending, so one event covers 30 to 60; the next slot,
  // 70, is past the limit and ends the chain.
  EXPECT_EQ(ranAt, (std::vector<LONGLONG>{10, 20, -25, 30, 40, 50, 60}));
  EXPECT_EQ(refusedAt, (std::vector<LONGLONG>{30}));
  // Refused because the caller is the test's own thread, not the clock's.
  EXPECT_FALSE(ntctl::ContinueClockEvent(ntctl::InterruptTime() + kPeriod)) << "went on outside a clock event";
}

TEST_F(ClockTest, SystemTimeStartsAtTheConfiguredValueAndMovesWithTheClock) {
  EXPECT_EQ(SystemTime(), testsupport::kVirtualStartSystemTime);
  ntctl::AdvanceClock(3 * kClockSecond);
  EXPECT_EQ(SystemTime(), testsupport::kVirtualStartSystemTime + 3 * kClockSecond);
}

TEST_F(ClockTest, LocalTimeSubtractsTheTimeZoneBias) {
  testsupport::UseVirtualClock({.timeZoneBiasMinutes = -60});  // one hour east of Greenwich
  LARGE_INTEGER system, local;
  KeQuerySystemTime(&system);
  ExSystemTimeToLocalTime(&system, &local);
  // Local time is system time minus the bias, so a bias of -60 minutes puts it 3,600 seconds
  // ahead.
  EXPECT_EQ(local.QuadPart - system.QuadPart, 3600 * kClockSecond);
  LARGE_INTEGER back;
  ExLocalTimeToSystemTime(&local, &back);
  EXPECT_EQ(back.QuadPart, system.QuadPart);
}

TEST(TimeFields, SplitsSystemTimeIntoCalendarFields) {
  // The fields run from the year down to the milliseconds, then the weekday with Sunday as 0. The
  // cases include the first day of system time, a leap day (59 days after 1 January 2000), the
  // last second of a signed 32-bit Unix time, and 100 ns before 2000, where the milliseconds must
  // be cut to 999 and not rounded up.
  struct Case {
    LONGLONG time;
    TIME_FIELDS fields;
  } cases[] = {
      {0, {1601, 1, 1, 0, 0, 0, 0, 1}},
      {116'444'736'000'000'000LL, {1970, 1, 1, 0, 0, 0, 0, 4}},
      {testsupport::kVirtualStartSystemTime, {2000, 1, 1, 0, 0, 0, 0, 6}},
      {testsupport::kVirtualStartSystemTime + 59LL * 86'400 * kClockSecond + 45'296'789LL * 10'000,
       {2000, 2, 29, 12, 34, 56, 789, 2}},
      {116'444'736'000'000'000LL + 2'147'483'647LL * kClockSecond + 123 * kClockMillisecond,
       {2038, 1, 19, 3, 14, 7, 123, 2}},
      {testsupport::kVirtualStartSystemTime - 1, {1999, 12, 31, 23, 59, 59, 999, 5}},
  };
  for (const Case& c : cases) {
    LARGE_INTEGER time;
    time.QuadPart = c.time;
    TIME_FIELDS fields{};
    RtlTimeToTimeFields(&time, &fields);
    // Adds the input time to any failure below, as all cases share the same checks.
    SCOPED_TRACE(testing::Message() << "time " << c.time);
    EXPECT_EQ(fields.Year, c.fields.Year);
    EXPECT_EQ(fields.Month, c.fields.Month);
    EXPECT_EQ(fields.Day, c.fields.Day);
    EXPECT_EQ(fields.Hour, c.fields.Hour);
    EXPECT_EQ(fields.Minute, c.fields.Minute);
    EXPECT_EQ(fields.Second, c.fields.Second);
    EXPECT_EQ(fields.Milliseconds, c.fields.Milliseconds);
    EXPECT_EQ(fields.Weekday, c.fields.Weekday);
  }
}

TEST(RealClock, TimeOutsRunAtWallClockSpeed) {
  testsupport::UseRealClock();
  KEVENT never;
  KeInitializeEvent(&never, NotificationEvent, FALSE);
  LARGE_INTEGER timeout = RelativeTime(20 * kClockMillisecond);
  auto began = std::chrono::steady_clock::now();
  // The test's own thread can wait here because real time passes without anyone advancing the
  // clock.
  EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  // Only a lower bound: the host may wake the thread late, but a time-out must not end early.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(20));
}

// Counts the calling thread alone, so work on the clock thread or elsewhere doesn't blur the
// result.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(RealClock, AStallLastsItsLengthWithoutSpinning) {
  ntctl::ConfigureClock(ntctl::ClockSettings{});
  const auto cpuBefore = ThreadCpuTime();
  const auto began = std::chrono::steady_clock::now();
  KeStallExecutionProcessor(20'000);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(20));
  // A spinning stall would use about all of its 20 ms of processor time, so staying under half of
  // that shows that the thread slept.
  EXPECT_LT(ThreadCpuTime() - cpuBefore, std::chrono::milliseconds(10)) << "the stall kept the processor";
}

// A driver stalls in 50 us slices: a run of them lasts at least their sum,
// however each slice's sleep is cut, and keeps no processor. On a thread of
// its own, so that no earlier stall of the test's thread starts the run.
TEST(RealClock, ARunOfShortStallsLastsAtLeastTheirSumWithoutSpinning) {
  ntctl::ConfigureClock(ntctl::ClockSettings{});
  std::thread staller([] {
    const auto cpuBefore = ThreadCpuTime();
    const auto began = std::chrono::steady_clock::now();
    // 200 slices of 50 us make 10 ms. A slice that follows closely is timed from the planned end
    // of the one before, so sleeps that overrun don't add up, while the last planned end is still
    // no earlier than the sum.
    for (int slice = 0; slice < 200; slice++) KeStallExecutionProcessor(50);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(10));
    EXPECT_LT(ThreadCpuTime() - cpuBefore, std::chrono::milliseconds(10)) << "the stalls kept the processor";
  });
  // The lambda's checks must finish within the test, and destroying a thread that was not joined
  // would end the process.
  staller.join();
}

}  // namespace
