/*
 * Exercises DPC queueing, removal, ordering and listing, and the timers that queue DPCs. Most
 * checks need a DPC to stay queued, so the fixture first occupies the single DPC thread with a
 * routine that spins on a flag. The test then queues or removes its own DPCs, releases the thread
 * and waits for idle. RecordRoutine notes each run in a Runs object passed as the DPC's context,
 * which the test reads once the work is finished.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "nt/ke.h"
#include "ntctl/kernel_activity.h"
#include "testsupport/virtual_clock.h"

namespace {

class DpcTest : public testsupport::VirtualClockTest {
 protected:
  // A DPC that holds the DPC thread until released, so that what is queued
  // behind it stays queued while the test looks.
  static void HoldRoutine(PKDPC, PVOID context, PVOID, PVOID) {
    // Spins instead of waiting, because a DPC routine runs at DISPATCH_LEVEL, where blocking is
    // not allowed.
    auto* hold = static_cast<std::atomic<bool>*>(context);
    while (!hold->load()) {
    }
  }

  void HoldDpcThread() {
    released_ = false;
    KeInitializeDpc(&hold_, HoldRoutine, &released_);
    // The DPC thread may not have started this DPC when the call returns, but the list is first
    // in, first out, so whatever is queued later still waits behind it.
    ASSERT_TRUE(KeInsertQueueDpc(&hold_, nullptr, nullptr));
  }

  void ReleaseDpcThread() {
    released_ = true;
    ntctl::RunUntilIdle();
  }

 private:
  // Members rather than locals of HoldDpcThread, since the DPC thread goes on using both after
  // that method returns.
  KDPC hold_;
  std::atomic<bool> released_{false};
};

// Filled on the DPC thread and read on the test thread without a lock, so read it only after the
// DPCs have finished.
struct Runs {
  std::vector<int> order;
  std::vector<KIRQL> irqls;
  std::vector<PVOID> arguments;
  PETHREAD thread = nullptr;
};

void RecordRoutine(PKDPC dpc, PVOID context, PVOID argument1, PVOID) {
  auto* runs = static_cast<Runs*>(context);
  runs->order.push_back(static_cast<int>(dpc->Number));
  runs->irqls.push_back(KeGetCurrentIrql());
  runs->arguments.push_back(argument1);
  runs->thread = KeGetCurrentThread();
}

TEST_F(DpcTest, DpcQueuedTwiceBeforeItRunsRunsOnceWithTheFirstArguments) {
  Runs runs;
  KDPC dpc;
  KeInitializeDpc(&dpc, RecordRoutine, &runs);
  HoldDpcThread();
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, reinterpret_cast<PVOID>(1), nullptr));
  EXPECT_FALSE(KeInsertQueueDpc(&dpc, reinterpret_cast<PVOID>(2), nullptr)) << "already queued";
  ReleaseDpcThread();
  EXPECT_EQ(runs.order.size(), 1u);
  EXPECT_EQ(runs.arguments, (std::vector<PVOID>{reinterpret_cast<PVOID>(1)}));
  // Inserted was cleared when the DPC left the queue, so this insert succeeds without another
  // KeInitializeDpc.
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr)) << "once run it can be queued again";
  ntctl::RunUntilIdle();
  EXPECT_EQ(runs.order.size(), 2u);
}

TEST_F(DpcTest, DpcsRunInQueueOrderAtDispatchLevelOnTheDpcThread) {
  Runs runs;
  KDPC dpcs[4];
  HoldDpcThread();
  for (int i = 0; i < 4; i++) {
    KeInitializeDpc(&dpcs[i], RecordRoutine, &runs);
    // Number serves as a label for RecordRoutine. It is set after KeInitializeDpc, which resets it
    // to 0.
    dpcs[i].Number = static_cast<USHORT>(i);
  }
  // Neither ascending nor descending, so running by index or by address would not pass for queue
  // order.
  for (int i : {2, 0, 3, 1}) KeInsertQueueDpc(&dpcs[i], nullptr, nullptr);
  ReleaseDpcThread();
  EXPECT_EQ(runs.order, (std::vector<int>{2, 0, 3, 1}));
  // The parentheses build four copies of DISPATCH_LEVEL; braces would build a list of two values.
  EXPECT_EQ(runs.irqls, (std::vector<KIRQL>(4, DISPATCH_LEVEL)));
  EXPECT_NE(runs.thread, KeGetCurrentThread());
}

TEST_F(DpcTest, RemovedDpcDoesNotRun) {
  Runs runs;
  KDPC dpc;
  KeInitializeDpc(&dpc, RecordRoutine, &runs);
  HoldDpcThread();
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  EXPECT_TRUE(KeRemoveQueueDpc(&dpc));
  // The first removal cleared Inserted, so the second finds nothing to unlink.
  EXPECT_FALSE(KeRemoveQueueDpc(&dpc));
  ReleaseDpcThread();
  EXPECT_TRUE(runs.order.empty());
}

TEST_F(DpcTest, TimerQueuesItsDpcWithTheSystemTimeOfExpiry) {
  Runs runs;
  KDPC dpc;
  KeInitializeDpc(&dpc, RecordRoutine, &runs);
  KTIMER timer;
  KeInitializeTimer(&timer);
  KeSetTimer(&timer, testsupport::RelativeTime(ntctl::kClockSecond), &dpc);
  ntctl::AdvanceClock(ntctl::kClockSecond);
  ASSERT_EQ(runs.arguments.size(), 1u);
  LARGE_INTEGER expiry;
  expiry.QuadPart = testsupport::kVirtualStartSystemTime + ntctl::kClockSecond;
  // The first system argument carries only the low 32 bits of the expiry time, so the expected
  // value is cut down the same way.
  EXPECT_EQ(runs.arguments[0], reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(expiry.u.LowPart)));
}

TEST_F(DpcTest, QueuedDpcsAreListedWithTheirRoutinesUntilTheyRun) {
  Runs runs;
  KDPC dpc;
  KeInitializeDpc(&dpc, RecordRoutine, &runs);
  HoldDpcThread();
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  // The holding DPC may not have left the queue yet; this one cannot have.
  const std::vector<ntctl::PendingCall> queued = ntctl::QueuedDpcs();
  auto mine = std::find_if(queued.begin(), queued.end(), [&](const ntctl::PendingCall& c) { return c.Object == &dpc; });
  const bool listed = mine != queued.end();
  // A missing entry gives null here instead of dereferencing end(), and the test fails on the
  // check below.
  const void* routine = listed ? mine->Routine : nullptr;
  // Released before the checks, so the DPC thread is not left spinning whatever they find.
  ReleaseDpcThread();
  EXPECT_TRUE(listed);
  EXPECT_EQ(routine, reinterpret_cast<const void*>(RecordRoutine));
  EXPECT_TRUE(ntctl::QueuedDpcs().empty());
}

TEST_F(DpcTest, SetTimersAreListedInDueOrderUntilTheyExpireOrAreCancelled) {
  Runs runs;
  KDPC dpc;
  KeInitializeDpc(&dpc, RecordRoutine, &runs);
  KTIMER withDpc;
  KTIMER bare;
  KeInitializeTimer(&withDpc);
  KeInitializeTimer(&bare);
  KeSetTimer(&withDpc, testsupport::RelativeTime(2 * ntctl::kClockSecond), &dpc);
  // Set second but due first, at one second against two, so the listing must follow due time and
  // not the order of the calls.
  KeSetTimer(&bare, testsupport::RelativeTime(ntctl::kClockSecond), nullptr);
  const std::vector<ntctl::PendingCall> set = ntctl::SetTimers();
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0].Object, &bare);
  EXPECT_EQ(set[0].Routine, nullptr);
  EXPECT_EQ(set[1].Object, &withDpc);
  EXPECT_EQ(set[1].Routine, reinterpret_cast<const void*>(RecordRoutine));
  // Reaches the due time of the bare timer only; the other still has one second to go.
  ntctl::AdvanceClock(ntctl::kClockSecond);
  ASSERT_EQ(ntctl::SetTimers().size(), 1u) << "the expired timer is still listed";
  KeCancelTimer(&withDpc);
  EXPECT_TRUE(ntctl::SetTimers().empty());
}

TEST(DpcDeathTest, QueuingADpcThatWasNeverInitialisedStops) {
  // Runs the child by starting the test binary afresh, as a plain fork is unreliable once other
  // threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Zeroed so that the signature surely mismatches; uninitialised stack memory could hold
  // anything.
  KDPC dpc{};
  EXPECT_DEATH(KeInsertQueueDpc(&dpc, nullptr, nullptr), "KeInsertQueueDpc on DPC .* that was never initialised");
}

}  // namespace
