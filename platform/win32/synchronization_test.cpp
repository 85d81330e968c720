/*
 * Checks the Win32 waits, events, mutexes, semaphores, critical sections and threads against a
 * clock the tests move by hand. A test starts program threads through the fixture, lets them run
 * with RunUntilIdle or AdvanceClock, and then reads what they stored in a shared structure. Those
 * structures live on the test's stack and use atomics for the results, so a thread has to be done
 * with its structure before the test returns. Waits with a time-out of 0 merely poll an object's
 * state.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "testsupport/client_program.h"
#include "testsupport/virtual_clock.h"
#include "win32_test_support.h"

namespace {

// A program on the virtual clock; its threads count for idleness.
class SynchronizationTest : public testsupport::VirtualClockTest {
 protected:
  // Starts a program thread running `body` with `context`.
  static HANDLE Start(LPTHREAD_START_ROUTINE body, LPVOID context) {
    // The zeros ask for the default stack size and an immediate start. The caller closes the
    // returned handle.
    return CreateThread(nullptr, 0, body, context, 0, nullptr);
  }

  // A member of the derived class, so it is built after the virtual clock's fixture and destroyed
  // before it.
  testsupport::ClientProgram program{"sync"};
};

// Both events are created already set. Each successful poll of the auto-reset event also clears
// it, so the second one times out until SetEvent is called again.
TEST_F(SynchronizationTest, AutoResetEventSatisfiesOneWaitAndManualResetStaysSet) {
  HANDLE autoReset = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "auto-reset event stayed set";
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "manual-reset event was reset";
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(SetEvent(autoReset));
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(autoReset);
  CloseHandle(manual);
}

struct TimedWait {
  HANDLE object;
  DWORD milliseconds;
  // 0xDEAD means the wait has not returned yet; it differs from the results the tests expect.
  std::atomic<DWORD> result{0xDEAD};
};

DWORD WINAPI WaitOnce(LPVOID context) {
  auto* wait = static_cast<TimedWait*>(context);
  wait->result = WaitForSingleObject(wait->object, wait->milliseconds);
  return 0;
}

TEST_F(SynchronizationTest, WaitTimesOutOnTheVirtualClock) {
  TimedWait wait{CreateEventA(nullptr, TRUE, FALSE, nullptr), 500};
  HANDLE thread = Start(WaitOnce, &wait);
  // The advance stops one millisecond short of the 500, and the next one completes it, so a wait
  // that ends early or late is caught.
  ntctl::AdvanceClock(499 * ntctl::kClockMillisecond);
  EXPECT_EQ(wait.result.load(), 0xDEADu) << "the wait ended before its time-out";
  ntctl::AdvanceClock(ntctl::kClockMillisecond);
  EXPECT_EQ(wait.result.load(), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(thread);
  CloseHandle(wait.object);
}

TEST_F(SynchronizationTest, SetEventReleasesWaitingThread) {
  TimedWait wait{CreateEventA(nullptr, FALSE, FALSE, nullptr), INFINITE};
  HANDLE thread = Start(WaitOnce, &wait);
  // Lets the thread reach its wait before the event is set. Without this the thread might find the
  // event already set, and waking a blocked waiter would go untested.
  ntctl::RunUntilIdle();
  EXPECT_EQ(wait.result.load(), 0xDEADu);
  SetEvent(wait.object);
  ntctl::RunUntilIdle();
  EXPECT_EQ(wait.result.load(), static_cast<DWORD>(WAIT_OBJECT_0));
  // The event is auto-reset, so releasing the thread cleared it and this poll finds nothing left.
  EXPECT_EQ(WaitForSingleObject(wait.object, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the waiter consumed the set";
  CloseHandle(thread);
  CloseHandle(wait.object);
}

TEST_F(SynchronizationTest, WaitAnyReportsLowestSignalledIndexAndWaitAllNeedsEvery) {
  HANDLE events[3];
  for (HANDLE& event : events) event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetEvent(events[2]);
  SetEvent(events[1]);
  // Events 1 and 2 are set, and the lower index is reported although event 2 was set first. The
  // events are manual-reset, so this wait does not clear them for the waits that follow.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  // Event 0 is still unset, so a wait for all three cannot succeed yet.
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(events[0]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // A count of zero is an invalid parameter, not a wait that succeeds at once.
  EXPECT_EQ(WaitForMultipleObjects(0, events, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  for (HANDLE event : events) CloseHandle(event);
}

TEST_F(SynchronizationTest, WaitOnBadHandleFails) {
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7FF0), 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The mutex is created owned, and the poll by the same thread raises the ownership to two. Two
// releases therefore succeed and the third reports that the caller is no owner.
TEST_F(SynchronizationTest, MutexIsRecursiveForOwnerAndRefusesOtherThreads) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "owner not admitted again";
  TimedWait other{mutex, 100};
  HANDLE thread = Start(WaitOnce, &other);
  // Advancing by the whole time-out ends the other thread's wait before the mutex is released
  // below, so it cannot become the owner.
  ntctl::AdvanceClock(100 * ntctl::kClockMillisecond);
  EXPECT_EQ(other.result.load(), static_cast<DWORD>(WAIT_TIMEOUT)) << "another thread got the owned mutex";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(thread);
  CloseHandle(mutex);
}

// One release has to succeed on each mutex and a second has to fail, which shows that the wait
// took every mutex exactly once.
TEST_F(SynchronizationTest, WaitForAllOnMutexesMakesTheCallerOwnerOfEach) {
  HANDLE mutexes[3];
  for (HANDLE& mutex : mutexes) mutex = CreateMutexA(nullptr, FALSE, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, mutexes, TRUE, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ReleaseMutex(mutexes[i])) << "mutex " << i << " was not owned after the wait for all";
    EXPECT_FALSE(ReleaseMutex(mutexes[i])) << "mutex " << i << " was owned twice";
  }
  for (HANDLE mutex : mutexes) CloseHandle(mutex);
}

TEST_F(SynchronizationTest, SemaphoreCountsDownAndRefusesReleasePastMaximum) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 2, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  LONG previous = -1;
  // The count is 0 and the limit 2, so releasing 3 is refused as a whole: 0 > 2 - 3. Releasing 2
  // passes afterwards, and the previous count of 0 shows that the refused call added nothing.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 3, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(semaphore);
}

struct Section {
  CRITICAL_SECTION lock;
  // Set by the second thread while it holds the lock; the test reads it without the lock, hence
  // the atomic.
  std::atomic<bool> entered{false};
};

TEST_F(SynchronizationTest, CriticalSectionIsRecursiveAndBlocksOthersUntilLeft) {
  Section section;
  InitializeCriticalSection(&section.lock);
  EnterCriticalSection(&section.lock);
  EnterCriticalSection(&section.lock);
  HANDLE thread = Start(
      [](LPVOID context) -> DWORD {
        auto* s = static_cast<Section*>(context);
        EnterCriticalSection(&s->lock);
        s->entered = true;
        LeaveCriticalSection(&s->lock);
        return 0;
      },
      &section);
  // The section was entered twice, so this leaves it held once and the thread has to stay blocked.
  LeaveCriticalSection(&section.lock);
  ntctl::RunUntilIdle();
  EXPECT_FALSE(section.entered) << "entered while the section was still held once";
  LeaveCriticalSection(&section.lock);
  ntctl::RunUntilIdle();
  EXPECT_TRUE(section.entered);
  // The thread has to have ended before the section it uses is deleted.
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(thread);
  DeleteCriticalSection(&section.lock);
}

TEST_F(SynchronizationTest, SleepRunsOnTheVirtualClock) {
  struct Sleeper {
    std::atomic<DWORD> wokeAt{0};
  } sleeper;
  const DWORD start = GetTickCount();
  HANDLE thread = Start(
      [](LPVOID context) -> DWORD {
        Sleep(250);
        static_cast<Sleeper*>(context)->wokeAt = GetTickCount();
        return 0;
      },
      &sleeper);
  // The advances of 240 and 10 milliseconds add up to the 250 slept, so the first must leave the
  // thread asleep.
  ntctl::AdvanceClock(240 * ntctl::kClockMillisecond);
  EXPECT_EQ(sleeper.wokeAt.load(), 0u) << "woke before its time";
  ntctl::AdvanceClock(10 * ntctl::kClockMillisecond);
  // The start is subtracted because the tick count need not begin at zero.
  EXPECT_EQ(sleeper.wokeAt.load() - start, 250u);
  CloseHandle(thread);
}

TEST_F(SynchronizationTest, ThreadExitCodeFromReturnAndFromExitThread) {
  // The gate holds the first thread inside its function, so its exit code can be read while it
  // still runs.
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE returning = Start(
      [](LPVOID context) -> DWORD {
        WaitForSingleObject(context, INFINITE);
        return 42;
      },
      gate);
  HANDLE exiting = Start(
      [](LPVOID) -> DWORD {
        ExitThread(7);
      },
      nullptr);
  ntctl::RunUntilIdle();
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(returning, &code));
  // A thread that has not ended reports STILL_ACTIVE in place of an exit code.
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(GetExitCodeThread(exiting, &code));
  EXPECT_EQ(code, 7u);
  SetEvent(gate);
  EXPECT_EQ(WaitForSingleObject(returning, 1000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(GetExitCodeThread(returning, &code));
  EXPECT_EQ(code, 42u);
  for (HANDLE h : {gate, returning, exiting}) CloseHandle(h);
}

// ResumeThread returns the suspend count from before the call: 1 for the thread created suspended,
// and 0 for the second call, when nothing was left to resume.
TEST_F(SynchronizationTest, SuspendedThreadRunsOnlyAfterResume) {
  std::atomic<DWORD> ranAs{0};
  DWORD id = 0;
  HANDLE thread = CreateThread(
      nullptr, 0x8000,
      [](LPVOID context) -> DWORD {
        *static_cast<std::atomic<DWORD>*>(context) = GetCurrentThreadId();
        return 0;
      },
      &ranAs, CREATE_SUSPENDED, &id);
  // Gives the thread a chance to run, so that the 0 below shows it was held back and not merely
  // late.
  ntctl::RunUntilIdle();
  EXPECT_EQ(ranAs.load(), 0u) << "a suspended thread ran";
  EXPECT_EQ(ResumeThread(thread), 1u);
  ntctl::RunUntilIdle();
  EXPECT_EQ(ranAs.load(), id) << "the thread's id is the one CreateThread gave";
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

}  // namespace
