#include "timer_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "forward_seams.h"
#include "stack_mutex.h"
#include "timer_service.h"
#include "timer_test_clock.h"

namespace {

std::mutex lock;
std::vector<ULONG> firedAtMs;
std::atomic<ULONG> kicks;

void Record(USHORT, ULONG_PTR) {
  std::lock_guard<std::mutex> guard(lock);
  firedAtMs.push_back(GetTickMs());
}

TEST(TimerThread, PassesEvery50MsFireRepeatingTimersAndStopCleanly) {
  StartVirtualClockAtMs(5'000);
  StackMutexInit();
  TimerTableInit();
  firedAtMs.clear();
  kicks = 0;
  forwardSeams = {};
  forwardSeams.entityKick = [] { ++kicks; };
  ASSERT_EQ(TimerThreadStart(), STATUS_SUCCESS);
  ntctl::RunUntilIdle();
  const ULONG t0 = GetTickMs();
  StackMutexAcquire();
  ASSERT_NE(TimerStart(100, 1, 0, Record), 0);
  StackMutexRelease();
  AdvanceMs(500);
  EXPECT_EQ(TimerThreadStop(), STATUS_SUCCESS);
  forwardSeams = {};
  // Passes at 50, 100, ..., 500 after the start: the timer is seen at 150,
  // 250, 350 and 450.
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(firedAtMs, (std::vector<ULONG>{t0 + 150, t0 + 250, t0 + 350, t0 + 450}));
  // The timer event starts signalled, so the thread makes two passes at its
  // start before its first 50 ms wait; then ten more up to 500 ms.
  EXPECT_EQ(kicks.load(), 12u) << "one kick per pass";
}

TEST(TimerThread, StopWithoutAStartedThreadReturnsAtOnce) { EXPECT_EQ(TimerThreadStop(), STATUS_SUCCESS); }

}  // namespace
