/*
 * Runs the timer thread on the virtual clock and compares the times at which a repeating timer
 * fired with the expected passes; the callback fills firedAtMs under firedLock.
 */
#include "timer_thread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "stack_mutex.h"
#include "timer_service.h"
#include "timer_test_clock.h"

namespace {

std::mutex firedLock;
std::vector<ULONG> firedAtMs;

void RecordFiring(USHORT, ULONG_PTR) {
  std::lock_guard<std::mutex> guard(firedLock);
  firedAtMs.push_back(GetTickMs());
}

TEST(TimerThread, PassesEvery50MsFireRepeatingTimersAndStopCleanly) {
  StartVirtualClockAtMs(5'000);
  StackMutexInit();
  TimerTableInit();
  firedAtMs.clear();
  ASSERT_EQ(TimerThreadStart(), STATUS_SUCCESS);
  // Lets the thread finish its first pass and enter its wait before t0 is read, so that the next
  // passes fall at t0 + 50, t0 + 100 and so on.
  ntctl::RunUntilIdle();
  const ULONG t0 = GetTickMs();
  StackMutexAcquire();
  ASSERT_NE(TimerStart(100, 1, 0, RecordFiring), 0);
  StackMutexRelease();
  AdvanceMs(500);
  EXPECT_EQ(TimerThreadStop(), STATUS_SUCCESS);
  // Passes at 50, 100, ..., 500 after the start: the timer is seen at 150,
  // 250, 350 and 450.
  std::lock_guard<std::mutex> guard(firedLock);
  EXPECT_EQ(firedAtMs, (std::vector<ULONG>{t0 + 150, t0 + 250, t0 + 350, t0 + 450}));
}

TEST(TimerThread, StopWithoutAStartedThreadReturnsAtOnce) { EXPECT_EQ(TimerThreadStop(), STATUS_SUCCESS); }

}  // namespace
