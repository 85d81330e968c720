/*
 * Exercises the life of platform threads: how they start, which process they act in, how they end,
 * and what is left afterwards. Tests in the first fixture run on a virtual clock, so a thread is
 * brought to a known state by advancing time or running until idle, and is then released through
 * an event or joined. The second fixture holds cases that stop or exit the program and so run in a
 * child process. Threads are referenced before they are joined wherever their object is inspected
 * after the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nt/ex.h"
#include "nt/ke.h"
#include "nt/ps.h"
#include "nt/time.h"
#include "ntctl/arena.h"
#include "ntctl/kernel_activity.h"
#include "ntctl/pool.h"
#include "ntctl/process.h"
#include "testsupport/system_thread.h"
#include "testsupport/virtual_clock.h"
#include "thread_exit.h"

namespace {

using testsupport::Join;
using testsupport::StartSystemThread;

const ULONG kThreadTag = MakePoolTag("Thre");

class ThreadTest : public testsupport::VirtualClockTest {};

TEST_F(ThreadTest, SystemThreadStartsAtPassiveWithPriorityEightInTheSystemProcess) {
  // The starting values differ from the expected ones, so the test fails if the thread body never
  // runs.
  KIRQL irql = HIGH_LEVEL;
  KPRIORITY priority = -1;
  PEPROCESS process = nullptr;
  Join(StartSystemThread([&] {
    irql = KeGetCurrentIrql();
    priority = KeQueryPriorityThread(KeGetCurrentThread());
    process = PsGetCurrentProcess();
  }));
  EXPECT_EQ(irql, PASSIVE_LEVEL);
  EXPECT_EQ(priority, 8);
  EXPECT_EQ(process, PsInitialSystemProcess);
}

TEST_F(ThreadTest, CurrentThreadIsStableWithinAThreadAndDistinctBetweenThreads) {
  PETHREAD mine = KeGetCurrentThread();
  EXPECT_EQ(PsGetCurrentThread(), mine);
  EXPECT_EQ(KeGetCurrentThread(), mine);
  EXPECT_TRUE(IsListEmpty(&mine->IrpList));
  PETHREAD first = nullptr;
  PETHREAD second = nullptr;
  HANDLE handle = StartSystemThread([&] {
    first = KeGetCurrentThread();
    second = PsGetCurrentThread();
  });
  // The reference is taken before the join, so the object cannot go away and have its address
  // reused before the comparisons below.
  PETHREAD fromHandle = testsupport::ReferenceThread(handle);
  Join(handle);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, fromHandle) << "the handle names the thread that ran";
  EXPECT_NE(first, mine);
  ObDereferenceObject(fromHandle);
}

TEST_F(ThreadTest, PsTerminateSystemThreadUnwindsToTheStartAndRecordsTheStatus) {
  // Its destructor is the evidence that the stack was unwound and not simply abandoned.
  struct Guard {
    bool* unwound;
    ~Guard() { *unwound = true; }
  };
  bool unwound = false;
  bool passedTermination = false;
  HANDLE handle = StartSystemThread([&] {
    Guard guard{&unwound};
    PsTerminateSystemThread(STATUS_CANCELLED);
    passedTermination = true;
  });
  // Keeps the thread object readable after the end, when ExitStatus is checked.
  PETHREAD thread = testsupport::ReferenceThread(handle);
  Join(handle);
  EXPECT_TRUE(unwound) << "locals of the ended thread must be destroyed";
  EXPECT_FALSE(passedTermination);
  EXPECT_EQ(thread->ExitStatus, STATUS_CANCELLED);
  ObDereferenceObject(thread);
}

TEST_F(ThreadTest, LiveThreadsAreNamedUntilTheyEndAndServiceThreadsNever) {
  // A timer and a DPC have the clock and DPC threads running.
  KDPC dpc;
  KeInitializeDpc(&dpc, [](PKDPC, PVOID, PVOID, PVOID) {}, nullptr);
  KTIMER timer;
  KeInitializeTimer(&timer);
  // Due after one millisecond, exactly the step the clock then advances, so the timer expires and
  // its DPC is queued before the names are read.
  KeSetTimer(&timer, testsupport::RelativeTime(ntctl::kClockMillisecond), &dpc);
  ntctl::AdvanceClock(ntctl::kClockMillisecond);
  EXPECT_TRUE(ntctl::LiveThreadNames().empty()) << ::testing::PrintToString(ntctl::LiveThreadNames());

  KEVENT release;
  KeInitializeEvent(&release, NotificationEvent, FALSE);
  HANDLE system = StartSystemThread([&] { KeWaitForSingleObject(&release, Executive, KernelMode, FALSE, nullptr); });
  PEPROCESS process = ntctl::CreateProcess("lingerer");
  PETHREAD program = ntctl::StartProgramThread(
      process, [&] { KeWaitForSingleObject(&release, Executive, UserMode, FALSE, nullptr); });
  // Lets both threads reach their waits, so that neither can end before the list is taken.
  ntctl::RunUntilIdle();
  const std::vector<std::string> live = ntctl::LiveThreadNames();
  ASSERT_EQ(live.size(), 2u);
  // A search from the back limited to position 0 is a prefix test. The rest of the name is left
  // open, while the program thread's name is checked in full.
  EXPECT_EQ(live[0].rfind("system thread ", 0), 0u) << live[0];
  EXPECT_EQ(live[1], "lingerer thread 1");

  // A notification event stays signalled, so this one call releases both waiting threads.
  KeSetEvent(&release, 0, FALSE);
  Join(system);
  // The program thread is waited for through its object, as there is no handle to join.
  EXPECT_EQ(KeWaitForSingleObject(program, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  ObDereferenceObject(program);
  ntctl::EndProcess(process);
  EXPECT_TRUE(ntctl::LiveThreadNames().empty()) << ::testing::PrintToString(ntctl::LiveThreadNames());
}

TEST_F(ThreadTest, SetPriorityIsRecordedAndReturnsTheOldValue) {
  Join(StartSystemThread([&] {
    // Each call returns the value it replaces: 8 from the start, then 31 from the call before, and
    // the final query sees 16.
    EXPECT_EQ(KeSetPriorityThread(KeGetCurrentThread(), 31), 8);
    EXPECT_EQ(KeSetPriorityThread(KeGetCurrentThread(), 16), 31);
    EXPECT_EQ(KeQueryPriorityThread(KeGetCurrentThread()), 16);
  }));
}

TEST_F(ThreadTest, ThreadObjectGoesWhenTheThreadHasEndedAndItsHandleIsClosed) {
  // Measured against a baseline, because other threads may already have objects under this tag.
  size_t before = ntctl::PoolBytesOutstanding(kThreadTag);
  KEVENT release;
  KeInitializeEvent(&release, NotificationEvent, FALSE);
  HANDLE handle = StartSystemThread([&] { KeWaitForSingleObject(&release, Executive, KernelMode, FALSE, nullptr); });
  EXPECT_GT(ntctl::PoolBytesOutstanding(kThreadTag), before);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS) << "closing the handle does not end the thread";
  ntctl::RunUntilIdle();
  EXPECT_GT(ntctl::PoolBytesOutstanding(kThreadTag), before) << "the running thread keeps its object";
  KeSetEvent(&release, 0, FALSE);
  // The handle is closed, so there is nothing left to join. Running until idle gives the thread
  // time to end and drop the last hold on its object.
  ntctl::RunUntilIdle();
  EXPECT_EQ(ntctl::PoolBytesOutstanding(kThreadTag), before);
}

TEST_F(ThreadTest, InjectedFailureMakesThreadCreationFail) {
  // The argument picks which creation fails, counted from this call: the first succeeds, the
  // second fails and the third succeeds again.
  ntctl::FailSystemThreadCreation(2);
  HANDLE first = StartSystemThread([] {});
  HANDLE handle = nullptr;
  // Calls the platform routine directly so that the failure status itself can be checked.
  EXPECT_EQ(PsCreateSystemThread(
                &handle, 0, nullptr, nullptr, nullptr, [](PVOID) {}, nullptr),
            STATUS_INSUFFICIENT_RESOURCES);
  Join(first);
  Join(StartSystemThread([] {}));  // the failure happens once
}

TEST_F(ThreadTest, ProgramThreadActsInItsProcessAndCountsForIdleness) {
  PEPROCESS process = ntctl::CreateProcess("Pyramid");
  EXPECT_STREQ(process->ImageFileName, "Pyramid");
  ASSERT_NE(process->UserArena, nullptr);
  std::atomic<bool> done{false};
  PEPROCESS seen = nullptr;
  PETHREAD thread = ntctl::StartProgramThread(process, [&] {
    // The delay equals the later clock advance, so the thread wakes exactly at the end of that
    // step and not before.
    LARGE_INTEGER delay = testsupport::RelativeTime(ntctl::kClockSecond);
    KeDelayExecutionThread(UserMode, FALSE, &delay);
    seen = PsGetCurrentProcess();
    done = true;
  });
  ntctl::AdvanceClock(ntctl::kClockSecond);
  EXPECT_TRUE(done) << "AdvanceClock runs the program thread until it is idle again";
  EXPECT_EQ(seen, process);
  EXPECT_EQ(IoGetCurrentProcess(), PsInitialSystemProcess) << "the test thread stays in the system process";
  ObDereferenceObject(thread);
  ntctl::EndProcess(process);
}

// Counts the two callbacks separately: the loss of a handle and the destruction of the object.
struct ClosedObjects {
  std::atomic<int> closes{0};
  std::atomic<int> deletes{0};
};
// At namespace scope because the callbacks in the object type are plain function pointers, and a
// lambda that converts to one cannot capture.
ClosedObjects closedObjects;

OBJECT_TYPE recordingType{"Recording", [](PVOID, ULONG) { closedObjects.closes++; },
                          [](PVOID) { closedObjects.deletes++; }, 0};

TEST_F(ThreadTest, ProcessScopeMakesTheThreadActInTheProcessAndEndProcessClosesItsHandles) {
  // The counters outlive a single run of the test, so they are cleared for repeated runs.
  closedObjects.closes = closedObjects.deletes = 0;
  PEPROCESS process = ntctl::CreateProcess("Scoped");
  HANDLE userHandle;
  {
    ntctl::ProcessScope scope(process);
    EXPECT_EQ(PsGetCurrentProcess(), process);
    PVOID body;
    ASSERT_EQ(ObCreateObject(&recordingType, 8, &body), STATUS_SUCCESS);
    // The test never closes this handle. The one close and one delete expected at the end must
    // therefore come from EndProcess.
    ASSERT_EQ(ObInsertObject(body, UserMode, &userHandle), STATUS_SUCCESS);
  }
  EXPECT_EQ(PsGetCurrentProcess(), PsInitialSystemProcess);
  PVOID object;
  // The handle was made in the program's process, while the lookup now runs in the system process.
  EXPECT_EQ(ObReferenceObjectByHandle(userHandle, 0, nullptr, UserMode, &object, nullptr), STATUS_INVALID_HANDLE)
      << "outside the scope the program's handle is not in reach";
  ntctl::EndProcess(process);
  EXPECT_EQ(closedObjects.closes, 1);
  EXPECT_EQ(closedObjects.deletes, 1);
}

class ThreadDeathTest : public ::testing::Test {
 protected:
  // In this style the child starts the test program afresh instead of continuing from a bare fork,
  // which would carry over only the calling thread and perhaps locks held by others.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ThreadDeathTest, ThreadEndingWhileItOwnsAMutexStops) {
  EXPECT_DEATH(
      {
        static KMUTEX mutex;
        KeInitializeMutex(&mutex, 0);
        Join(StartSystemThread([] { KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr); }));
      },
      "system thread .* ends while it owns 1 kernel mutex");
}

TEST_F(ThreadDeathTest, TerminatingAThreadThePlatformDidNotStartStops) {
  // The test runner's own thread was not started by the platform, so it has no platform start
  // routine to unwind to.
  EXPECT_DEATH(PsTerminateSystemThread(STATUS_SUCCESS), "PsTerminateSystemThread on adopted thread");
}

TEST_F(ThreadDeathTest, ThreadExitNotificationRunsOnTheEndingThreadBeforeItIsSignalled) {
  // The notification slot belongs to the I/O manager; this runs in a child.
  EXPECT_EXIT(
      {
        static PETHREAD notified = nullptr;
        static LONG signalledAtNotify = -1;
        PspSetThreadExitNotify([](PETHREAD thread) {
          notified = thread;
          // The starting value of -1 is neither signalled nor unsignalled, so reading 0 later
          // proves that the notification ran and that it ran before the thread object was
          // signalled.
          signalledAtNotify = thread->Header.SignalState;
          EXPECT_EQ(KeGetCurrentThread(), thread);
        });
        HANDLE handle = StartSystemThread([] {});
        PETHREAD thread = testsupport::ReferenceThread(handle);
        Join(handle);
        bool ok = notified == thread && signalledAtNotify == 0;
        ObDereferenceObject(thread);
        std::fprintf(stderr, ok ? "notified before signalled\n" : "notification wrong\n");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "notified before signalled");
}

}  // namespace
