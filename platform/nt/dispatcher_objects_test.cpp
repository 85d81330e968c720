/*
 * Checks what waits take from events, mutexes, semaphores and threads, and which kinds of misuse
 * stop the process. The usual pattern is to start system threads that block, call
 * ntctl::RunUntilIdle so that they have reached their waits, change the object from the test's own
 * thread, and Join the others before the final checks. Polls with a zero time-out look at an
 * object without blocking. The death tests run the misuse in a child process and match its last
 * message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "nt/ke.h"
#include "ntctl/clock.h"
#include "testsupport/system_thread.h"
#include "testsupport/virtual_clock.h"

namespace {

using testsupport::Join;
using testsupport::StartSystemThread;

class DispatcherObjectsTest : public testsupport::VirtualClockTest {};

TEST_F(DispatcherObjectsTest, SynchronizationEventReleasesOneWaiterPerSet) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  // Atomic because both waiters raise it and the test reads it while one of them may still be
  // alive.
  std::atomic<int> woken{0};
  HANDLE a = StartSystemThread([&] {
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    woken++;
  });
  HANDLE b = StartSystemThread([&] {
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    woken++;
  });
  // Without this the count could be 0 merely because the threads had not started yet.
  ntctl::RunUntilIdle();
  ASSERT_EQ(woken, 0) << "no waiter may pass an unsignalled event";

  EXPECT_EQ(KeSetEvent(&event, 16, FALSE), 0);
  ntctl::RunUntilIdle();
  EXPECT_EQ(woken, 1) << "a synchronisation event releases one waiter";
  EXPECT_EQ(KeReadStateEvent(&event), 0) << "the satisfied wait resets the event";

  // Releases the waiter that the first set left behind; without it one of the joins could not
  // return.
  KeSetEvent(&event, 0, FALSE);
  Join(a);
  Join(b);
  EXPECT_EQ(woken, 2);
}

TEST_F(DispatcherObjectsTest, NotificationEventReleasesAllWaitersAndStaysSet) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  std::atomic<int> woken{0};
  HANDLE threads[3];
  for (HANDLE& thread : threads) {
    thread = StartSystemThread([&] {
      KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
      woken++;
    });
  }
  ntctl::RunUntilIdle();
  ASSERT_EQ(woken, 0);
  KeSetEvent(&event, 0, FALSE);
  // All three joins return after a single set, because a satisfied wait leaves a notification
  // event at 1.
  for (HANDLE thread : threads) Join(thread);
  EXPECT_EQ(woken, 3);
  EXPECT_EQ(KeReadStateEvent(&event), 1);
}

TEST_F(DispatcherObjectsTest, SetAndResetReturnThePreviousStateAndSetRecordsTheIncrement) {
  struct Case {
    EVENT_TYPE type;
    BOOLEAN initial;
  };
  // Both types behave alike here since nobody waits: only a satisfied wait would make them differ.
  for (Case c : {Case{NotificationEvent, FALSE}, Case{NotificationEvent, TRUE}, Case{SynchronizationEvent, FALSE},
                 Case{SynchronizationEvent, TRUE}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", initial " << int(c.initial));
    KEVENT event;
    KeInitializeEvent(&event, c.type, c.initial);
    EXPECT_EQ(KeReadStateEvent(&event), c.initial);
    EXPECT_EQ(KeSetEvent(&event, 16, FALSE), c.initial);
    EXPECT_EQ(event.Header.LastIncrement, 16);
    // The event is still set from the call before, even a synchronisation event, so the previous
    // state is 1 whatever the initial one was.
    EXPECT_EQ(KeSetEvent(&event, 2, FALSE), 1);
    EXPECT_EQ(event.Header.LastIncrement, 2);
    EXPECT_EQ(KeResetEvent(&event), 1);
    EXPECT_EQ(KeResetEvent(&event), 0);
    KeSetEvent(&event, 0, FALSE);
    KeClearEvent(&event);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
  }
}

TEST_F(DispatcherObjectsTest, PollWithZeroTimeOutTakesWhatIsThereOrTimesOut) {
  // A time-out of 0 makes each wait a poll, so the test needs no second thread and cannot hang.
  LARGE_INTEGER zero{};
  KEVENT notification, synchronization, unset;
  KeInitializeEvent(&notification, NotificationEvent, TRUE);
  KeInitializeEvent(&synchronization, SynchronizationEvent, TRUE);
  KeInitializeEvent(&unset, NotificationEvent, FALSE);
  KSEMAPHORE semaphore;
  KeInitializeSemaphore(&semaphore, 1, 5);
  KTIMER timer;
  KeInitializeTimer(&timer);

  // Two polls in a row show whether the first one took something: the synchronisation event goes
  // from 1 to 0 and the semaphore from 1 to 0, so their second poll times out, while the
  // notification event passes twice.
  struct Case {
    const char* what;
    PVOID object;
    NTSTATUS first;
    NTSTATUS second;
  } cases[] = {
      {"notification event set", &notification, STATUS_SUCCESS, STATUS_SUCCESS},
      {"synchronisation event set", &synchronization, STATUS_SUCCESS, STATUS_TIMEOUT},
      {"event not set", &unset, STATUS_TIMEOUT, STATUS_TIMEOUT},
      {"semaphore of count 1", &semaphore, STATUS_SUCCESS, STATUS_TIMEOUT},
      {"timer not set", &timer, STATUS_TIMEOUT, STATUS_TIMEOUT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeWaitForSingleObject(c.object, Executive, KernelMode, FALSE, &zero), c.first) << c.what;
    EXPECT_EQ(KeWaitForSingleObject(c.object, Executive, KernelMode, FALSE, &zero), c.second) << c.what << " again";
  }
}

TEST_F(DispatcherObjectsTest, MutexAdmitsItsOwnerAgainAndIsFreeAfterBalancedReleases) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  EXPECT_EQ(KeReadStateMutex(&mutex), 1);
  EXPECT_EQ(KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  // The state is already 0 here; the wait passes only because this thread is the owner, and it
  // lowers the state to -1.
  EXPECT_EQ(KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(mutex.OwnerThread, KeGetCurrentThread());
  EXPECT_EQ(KeReadStateMutex(&mutex), -1);

  LARGE_INTEGER zero{};
  NTSTATUS otherPoll = STATUS_PENDING;
  // Joined at once, so the plain variable is read only after the thread that writes it has ended.
  Join(StartSystemThread([&] { otherPoll = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &zero); }));
  EXPECT_EQ(otherPoll, STATUS_TIMEOUT) << "another thread must not get an owned mutex";

  // Releases return the state before the call: -1, then 0. Only the second brings it back to 1 and
  // clears the owner.
  EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), -1);
  EXPECT_EQ(mutex.OwnerThread, KeGetCurrentThread()) << "still owned after one of two releases";
  EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 0);
  EXPECT_EQ(mutex.OwnerThread, nullptr);
  EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST_F(DispatcherObjectsTest, ReleasedMutexPassesToTheWaiter) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr);
  std::atomic<bool> acquired{false};
  PKTHREAD waiterThread = nullptr;
  HANDLE waiter = StartSystemThread([&] {
    KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    waiterThread = KeGetCurrentThread();
    acquired = true;
    // The release itself made the waiter the owner, before the waiter ran again.
    EXPECT_EQ(mutex.OwnerThread, KeGetCurrentThread());
    KeReleaseMutex(&mutex, FALSE);
  });
  ntctl::RunUntilIdle();
  EXPECT_FALSE(acquired);
  // Hands the mutex over: the state rises to 1 and the waiting thread's acquisition takes it back
  // to 0 within the same call.
  KeReleaseMutex(&mutex, FALSE);
  Join(waiter);
  EXPECT_TRUE(acquired);
  EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST_F(DispatcherObjectsTest, SemaphoreCountsReleasesAndWaits) {
  KSEMAPHORE semaphore;
  KeInitializeSemaphore(&semaphore, 0, 3);
  std::atomic<int> passed{0};
  HANDLE threads[3];
  for (HANDLE& thread : threads) {
    thread = StartSystemThread([&] {
      KeWaitForSingleObject(&semaphore, Executive, KernelMode, FALSE, nullptr);
      passed++;
    });
  }
  ntctl::RunUntilIdle();
  EXPECT_EQ(passed, 0);
  // The count goes from 0 to 2 and two waiters take one each, which leaves 0 and the third thread
  // still waiting.
  EXPECT_EQ(KeReleaseSemaphore(&semaphore, 0, 2, FALSE), 0);
  ntctl::RunUntilIdle();
  EXPECT_EQ(passed, 2) << "a release of 2 lets two waiters pass";
  EXPECT_EQ(KeReadStateSemaphore(&semaphore), 0);
  // Raises the count to 3, exactly the limit; the last waiter takes one, so 2 remain at the end.
  EXPECT_EQ(KeReleaseSemaphore(&semaphore, 0, 3, FALSE), 0);
  for (HANDLE thread : threads) Join(thread);
  EXPECT_EQ(KeReadStateSemaphore(&semaphore), 2);
}

TEST_F(DispatcherObjectsTest, WaitAnyGivesTheIndexOfTheObjectThatWasSignalled) {
  KEVENT events[3];
  // Synchronisation events, so that the final check can tell whether the wait took from the one it
  // reported.
  for (KEVENT& event : events) KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  PVOID objects[3] = {&events[0], &events[1], &events[2]};
  NTSTATUS result = STATUS_PENDING;
  HANDLE waiter = StartSystemThread(
      [&] { result = KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr); });
  ntctl::RunUntilIdle();
  // Sets the last event, so that the expected index 2 cannot be confused with a plain
  // STATUS_SUCCESS, which equals STATUS_WAIT_0.
  KeSetEvent(&events[2], 0, FALSE);
  Join(waiter);
  EXPECT_EQ(result, STATUS_WAIT_0 + 2);
  EXPECT_EQ(KeReadStateEvent(&events[2]), 0) << "the satisfied wait takes the synchronisation event";
}

TEST_F(DispatcherObjectsTest, WaitAllWaitsForEveryObjectAndTakesThemTogether) {
  KEVENT first, second;
  KeInitializeEvent(&first, SynchronizationEvent, FALSE);
  KeInitializeEvent(&second, SynchronizationEvent, FALSE);
  PVOID objects[2] = {&first, &second};
  // Atomic because it is read while the waiter is still blocked and has yet to write it.
  std::atomic<NTSTATUS> result{STATUS_PENDING};
  HANDLE waiter = StartSystemThread(
      [&] { result = KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, nullptr, nullptr); });
  // It does not matter whether the waiter has blocked by now: its own first attempt or the wait
  // test of this set finds the second event unset and takes nothing.
  KeSetEvent(&first, 0, FALSE);
  ntctl::RunUntilIdle();
  EXPECT_EQ(result, STATUS_PENDING) << "one of two objects must not satisfy WaitAll";
  EXPECT_EQ(KeReadStateEvent(&first), 1) << "an unsatisfied WaitAll takes nothing";
  // Now both objects allow the wait, and this one call resets the two events together.
  KeSetEvent(&second, 0, FALSE);
  Join(waiter);
  EXPECT_EQ(result, STATUS_SUCCESS);
  EXPECT_EQ(KeReadStateEvent(&first), 0);
  EXPECT_EQ(KeReadStateEvent(&second), 0);
}

TEST_F(DispatcherObjectsTest, WaitOnThreadObjectEndsWhenTheThreadEnds) {
  KEVENT release;
  KeInitializeEvent(&release, NotificationEvent, FALSE);
  HANDLE handle = StartSystemThread([&] { KeWaitForSingleObject(&release, Executive, KernelMode, FALSE, nullptr); });
  // The reference keeps the thread object valid for the waits below even after the thread has
  // ended; it is given back at the end, separately from the handle.
  PETHREAD thread = testsupport::ReferenceThread(handle);
  LARGE_INTEGER zero{};
  ntctl::RunUntilIdle();
  // The thread is still blocked on the release event, so its object is not signalled yet.
  EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
  KeSetEvent(&release, 0, FALSE);
  // Waits without a time-out, since the thread may need a moment to end after its event is set.
  EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS)
      << "an ended thread stays signalled";
  ObDereferenceObject(thread);
  ZwClose(handle);
}

class DispatcherObjectsDeathTest : public ::testing::Test {
 protected:
  // This style runs the test program afresh for each death test instead of continuing in a forked
  // copy, which would hold only the forking thread.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DispatcherObjectsDeathTest, WaitOnObjectThatWasNeverInitialisedStops) {
  KEVENT event;
  // Zeroed memory has a signature that surely differs from KiObjectSignature; leftover stack
  // contents would make the test depend on chance.
  std::memset(&event, 0, sizeof event);
  EXPECT_DEATH(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr),
               "KeWaitForSingleObject on object .* that was never initialised");
}

TEST_F(DispatcherObjectsDeathTest, WaitThatMayBlockAtDispatchLevelStops) {
  KEVENT event;
  // The event is set on purpose: the wait would succeed at once, yet it stops, because the IRQL
  // check looks at the time-out and not at the object.
  KeInitializeEvent(&event, NotificationEvent, TRUE);
  EXPECT_DEATH(
      {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
      },
      "KeWaitForSingleObject at IRQL 2");
}

TEST_F(DispatcherObjectsTest, PollAtDispatchLevelIsAllowed) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, TRUE);
  LARGE_INTEGER zero{};
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  // The same call as in the test above except for the zero time-out, which cannot block and so
  // skips the IRQL check.
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
  // The level belongs to the test's own thread, so it is lowered again before other code runs on
  // it.
  KeLowerIrql(old);
}

TEST_F(DispatcherObjectsDeathTest, SetEventAboveDispatchLevelStops) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  // Level 5 lies above DISPATCH_LEVEL, which is 2 and the highest from which an event may be set.
  EXPECT_DEATH(
      {
        KIRQL old;
        KeRaiseIrql(5, &old);
        KeSetEvent(&event, 0, FALSE);
      },
      "KeSetEvent at IRQL 5");
}

TEST_F(DispatcherObjectsDeathTest, ReleaseOfMutexByNonOwnerStops) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  // Nobody has acquired the mutex, so its owner is null and matches no thread.
  EXPECT_DEATH(KeReleaseMutex(&mutex, FALSE), "KeReleaseMutex of mutex .* which does not own it");
  // One acquisition allows one release: the first returns the state to 1 and clears the owner, so
  // the second comes from a thread that no longer owns the mutex.
  EXPECT_DEATH(
      {
        KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr);
        KeReleaseMutex(&mutex, FALSE);
        KeReleaseMutex(&mutex, FALSE);
      },
      "KeReleaseMutex of mutex .* which does not own it");
}

TEST_F(DispatcherObjectsDeathTest, SemaphoreReleaseBeyondItsLimitStops) {
  KSEMAPHORE semaphore;
  KeInitializeSemaphore(&semaphore, 2, 3);
  // Only one unit is free: 2 + 2 would give 4 against a limit of 3, although the adjustment alone
  // is below the limit.
  EXPECT_DEATH(KeReleaseSemaphore(&semaphore, 0, 2, FALSE), "beyond its limit 3");
}

}  // namespace
