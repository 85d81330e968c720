/*
 * Checks that spin locks move the IRQL as promised, keep threads apart and stop the process on
 * misuse. The plain tests pair each acquire with its release, handing back the level that the
 * acquire stored. The death tests run the misuse in a child process and match the message, which
 * names the calling routine.
 */
#include <gtest/gtest.h>

#include <thread>

#include "nt/ke.h"

namespace {

TEST(SpinLock, AcquireRaisesToDispatchAndReleaseRestoresTheLevel) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KIRQL old;
  KeAcquireSpinLock(&lock, &old);
  EXPECT_EQ(old, PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KSPIN_LOCK inner;
  KeInitializeSpinLock(&inner);
  KeAcquireSpinLockAtDpcLevel(&inner);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeReleaseSpinLockFromDpcLevel(&inner);
  KeReleaseSpinLock(&lock, old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(SpinLock, ExcludesOtherThreads) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  long counter = 0;  // deliberately not atomic: only the lock protects it
  constexpr int kRounds = 50'000;
  auto hammer = [&] {
    for (int i = 0; i < kRounds; i++) {
      KIRQL old;
      KeAcquireSpinLock(&lock, &old);
      // Read and write are split so that an overlap would lose a count: two threads that both read
      // 7 would both write 8.
      long seen = counter;
      counter = seen + 1;
      KeReleaseSpinLock(&lock, old);
    }
  };
  std::thread first(hammer);
  std::thread second(hammer);
  first.join();
  second.join();
  EXPECT_EQ(counter, 2L * kRounds);
}

class SpinLockDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style runs the test binary afresh for the child instead of relying on a bare
  // fork, which copies only the calling thread.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The first acquire has raised to DISPATCH_LEVEL, so the second call passes its IRQL check and
// reaches the owner check.
TEST_F(SpinLockDeathTest, TakingALockTheThreadHoldsStops) {
  EXPECT_DEATH(
      {
        KSPIN_LOCK lock;
        KeInitializeSpinLock(&lock);
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        KeAcquireSpinLockAtDpcLevel(&lock);
      },
      "KeAcquireSpinLockAtDpcLevel: spin lock .* taken again by the thread that holds it");
}

// A fresh lock word is 0, which is no thread's mark.
TEST_F(SpinLockDeathTest, ReleasingALockTheThreadDoesNotHoldStops) {
  EXPECT_DEATH(
      {
        KSPIN_LOCK lock;
        KeInitializeSpinLock(&lock);
        KeReleaseSpinLock(&lock, PASSIVE_LEVEL);
      },
      "KeReleaseSpinLock: spin lock .* released by a thread that does not hold it");
}

TEST_F(SpinLockDeathTest, AcquireAboveDispatchLevelStops) {
  EXPECT_DEATH(
      {
        KSPIN_LOCK lock;
        KeInitializeSpinLock(&lock);
        KIRQL old;
        KeRaiseIrql(10, &old);
        KeAcquireSpinLock(&lock, &old);
      },
      "KeAcquireSpinLock at IRQL 10");
}

}  // namespace
