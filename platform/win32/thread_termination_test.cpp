/*
 * Exercises TerminateThread on threads that are blocked, suspended, spinning, inside a driver,
 * calling it on themselves or already ended, and on handles it must refuse. A test usually starts
 * a thread with a pointer to a struct on its own stack, whose atomic flags record how far the
 * thread got. ntctl::RunUntilIdle then lets the threads run until they block or end, and a wait
 * with time-out 0 tells which of the two happened. Those structs are shared by address, so a
 * thread has to be over before its test scope closes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "ntctl/debugger.h"
#include "ntctl/thread_termination.h"
#include "testsupport/client_program.h"
#include "testsupport/scripted_driver.h"
#include "testsupport/virtual_clock.h"
#include "win32_test_support.h"

namespace {

// A program on the virtual clock; its threads count for idleness.
class ThreadTermination : public testsupport::VirtualClockTest {
 protected:
  // The expectation does not stop the test: after a failed call the initial 0 is returned, which
  // differs from the codes the tests look for.
  static DWORD ExitCode(HANDLE thread) {
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    return code;
  }

  testsupport::ClientProgram program{"term"};
};

// What a thread blocks on, none of which the test ever releases.
struct Blockers {
  // Manual-reset and not signalled; no code here sets it, so a wait on it can end only by
  // termination.
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Gives the wait for all objects a second handle.
  HANDLE alsoNever = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Only zeroed here: the test initializes it and enters it on its own thread, so that another
  // thread blocks on entering.
  CRITICAL_SECTION held{};
  // Set right after the blocking call, so true means that the thread got past it.
  std::atomic<bool> passed{false};
  std::atomic<bool> unwound{false};
};

// Set when the stack it lives on unwinds.
struct UnwindWitness {
  // Points to a flag outside the dying stack, so the test can read it after the thread has ended.
  std::atomic<bool>* unwound;
  // Runs on a normal return too; only together with a false `passed` does it show that the stack
  // was unwound.
  ~UnwindWitness() { *unwound = true; }
};

// `creationFlags` also picks the expectation: with 0 the routine has been entered and its witness
// must fire, with CREATE_SUSPENDED it is never entered.
struct BlockingCase {
  const char* what;
  DWORD creationFlags;
  LPTHREAD_START_ROUTINE routine;
};

// The lambdas capture nothing, since only such lambdas convert to a plain LPTHREAD_START_ROUTINE;
// their state comes in through the context pointer.
const BlockingCase kBlockingCases[] = {
    {"WaitForSingleObject", 0,
     [](LPVOID context) -> DWORD {
       auto* b = static_cast<Blockers*>(context);
       UnwindWitness witness{&b->unwound};
       WaitForSingleObject(b->never, INFINITE);
       b->passed = true;
       return 0;
     }},
    {"WaitForMultipleObjects with a time-out", 0,
     [](LPVOID context) -> DWORD {
       auto* b = static_cast<Blockers*>(context);
       UnwindWitness witness{&b->unwound};
       const HANDLE both[] = {b->never, b->alsoNever};
       // TRUE asks for both events. The time-out of 60 seconds is on the virtual clock, so a
       // thread that waited it out would show up as a changed tick count.
       WaitForMultipleObjects(2, both, TRUE, 60'000);
       b->passed = true;
       return 0;
     }},
    {"Sleep", 0,
     [](LPVOID context) -> DWORD {
       auto* b = static_cast<Blockers*>(context);
       UnwindWitness witness{&b->unwound};
       Sleep(60'000);
       b->passed = true;
       return 0;
     }},
    {"EnterCriticalSection", 0,
     [](LPVOID context) -> DWORD {
       auto* b = static_cast<Blockers*>(context);
       UnwindWitness witness{&b->unwound};
       EnterCriticalSection(&b->held);
       b->passed = true;
       return 0;
     }},
    {"a suspended start", CREATE_SUSPENDED,
     [](LPVOID context) -> DWORD {
       // There is no witness here, as this body must not run at all.
       auto* b = static_cast<Blockers*>(context);
       b->passed = true;
       return 0;
     }},
};

TEST_F(ThreadTermination, BlockedThreadEndsWithTheCodeAndItsHandleIsSignalled) {
  for (const BlockingCase& c : kBlockingCases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so no flag or handle carries over from the case before.
    Blockers blockers;
    InitializeCriticalSection(&blockers.held);
    // Entered before the thread exists, so the thread cannot get the section first.
    EnterCriticalSection(&blockers.held);
    const DWORD start = GetTickCount();
    HANDLE thread = CreateThread(nullptr, 0, c.routine, &blockers, c.creationFlags, nullptr);
    ntctl::RunUntilIdle();
    // Shows that the thread is still alive and blocked; without this a thread that had simply
    // returned could be taken for a terminated one.
    ASSERT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "not blocked";

    EXPECT_TRUE(TerminateThread(thread, 0xC0DE));
    // The thread unwinds on its own stack, so it needs a chance to run before its handle is
    // polled.
    ntctl::RunUntilIdle();
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(ExitCode(thread), 0xC0DEu);
    EXPECT_FALSE(blockers.passed) << "code after the unwind point ran";
    // For the four cases with flags 0 the right side is true and the witness must have fired; for
    // the suspended start it is false, as no witness was built.
    EXPECT_EQ(blockers.unwound.load(), c.creationFlags == 0) << "the stack was not unwound";
    EXPECT_EQ(GetTickCount(), start) << "the thread waited out its time instead";
    // 0 either way: a thread started with flags 0 has no gate, and TerminateThread has removed the
    // gate of the suspended one.
    EXPECT_EQ(ResumeThread(thread), 0u);
    ntctl::RunUntilIdle();
    EXPECT_FALSE(blockers.passed) << "a terminated suspended thread ran after ResumeThread";

    LeaveCriticalSection(&blockers.held);
    DeleteCriticalSection(&blockers.held);
    for (HANDLE h : {thread, blockers.never, blockers.alsoNever}) CloseHandle(h);
  }
}

struct Runner {
  std::atomic<bool> go{false};
  // Auto-reset and signalled from the start: a wait that succeeded would reset it, which the poll
  // at the end of the test would notice.
  HANDLE ready = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  std::atomic<bool> passed{false};
};

// Marked while it runs, the thread goes on until its next wait and ends
// there without taking what that wait would have taken.
TEST_F(ThreadTermination, RunningThreadEndsAtItsNextWaitWithoutTakingTheObject) {
  Runner runner;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID context) -> DWORD {
        auto* r = static_cast<Runner*>(context);
        // The loop makes no platform call, so a thread marked in here goes on spinning until `go`
        // is set.
        while (!r->go) {
        }
        WaitForSingleObject(r->ready, INFINITE);
        r->passed = true;
        return 0;
      },
      &runner, 0, nullptr);
  EXPECT_TRUE(TerminateThread(thread, 3));
  // Set only after the mark, so the thread cannot reach its wait unmarked.
  runner.go = true;
  ntctl::RunUntilIdle();
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(ExitCode(thread), 3u);
  EXPECT_FALSE(runner.passed);
  EXPECT_EQ(WaitForSingleObject(runner.ready, 0), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the terminated thread consumed the auto-reset event";
  CloseHandle(thread);
  CloseHandle(runner.ready);
}

struct InDriver {
  HANDLE device = nullptr;
  // Must be initialized with KeInitializeEvent before the driver's routine waits on it.
  KEVENT release{};
  std::atomic<bool> backFromDriver{false};
  std::atomic<bool> passed{false};
};

// A wait inside a driver's routine is no unwind point: the thread comes
// back to its program and ends at its next wait there.
TEST_F(ThreadTermination, ThreadWaitingInADriverEndsOnlyBackInItsProgram) {
  testsupport::ScriptedDriver driver;
  InDriver call;
  KeInitializeEvent(&call.release, NotificationEvent, FALSE);
  driver.On(IRP_MJ_DEVICE_CONTROL, [&call](PDEVICE_OBJECT, PIRP irp) {
    // No ntctl::UnwindPoint surrounds this wait, unlike the one in WaitAtStartGate, so termination
    // must not cut it short.
    KeWaitForSingleObject(&call.release, Executive, KernelMode, FALSE, nullptr);
    return testsupport::CompleteRequest(irp, STATUS_SUCCESS, 0);
  });
  call.device = win32test::OpenScripted(0);
  ASSERT_NE(call.device, INVALID_HANDLE_VALUE);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID context) -> DWORD {
        auto* c = static_cast<InDriver*>(context);
        DWORD bytes = 0;
        DeviceIoControl(c->device, 0x222000, nullptr, 0, nullptr, 0, &bytes, nullptr);
        c->backFromDriver = true;
        // The first wait back in the program, where the pending termination takes effect; `passed`
        // therefore stays false.
        Sleep(1);
        c->passed = true;
        return 0;
      },
      &call, 0, nullptr);
  ntctl::RunUntilIdle();
  EXPECT_TRUE(TerminateThread(thread, 4));
  ntctl::RunUntilIdle();
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "unwound through the driver";
  // Lets the driver complete the request, and only then can DeviceIoControl return to the thread's
  // routine.
  KeSetEvent(&call.release, IO_NO_INCREMENT, FALSE);
  ntctl::RunUntilIdle();
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(ExitCode(thread), 4u);
  EXPECT_TRUE(call.backFromDriver);
  EXPECT_FALSE(call.passed);
  CloseHandle(thread);
  CloseHandle(call.device);
}

struct Self {
  // Written when CreateThread returns and read by the new thread, which is why that thread starts
  // suspended and is resumed afterwards.
  HANDLE handle = nullptr;
  std::atomic<bool> after{false};
  std::atomic<bool> unwound{false};
};

TEST_F(ThreadTermination, CurrentThreadEndsAtOnce) {
  Self self;
  self.handle = CreateThread(
      nullptr, 0,
      [](LPVOID context) -> DWORD {
        auto* s = static_cast<Self*>(context);
        UnwindWitness witness{&s->unwound};
        // Does not return: the stack unwinds from inside the call, setting `unwound` and skipping
        // `after`.
        TerminateThread(s->handle, 11);
        s->after = true;
        return 0;
      },
      &self, CREATE_SUSPENDED, nullptr);
  ResumeThread(self.handle);
  ntctl::RunUntilIdle();
  EXPECT_EQ(WaitForSingleObject(self.handle, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(ExitCode(self.handle), 11u);
  EXPECT_FALSE(self.after);
  EXPECT_TRUE(self.unwound);
  CloseHandle(self.handle);
}

// Three codes compete with the routine's own 5. The first call marks the thread with 1, the second
// finds it marked and the third finds it ended; all three return TRUE, and the code stays 1.
TEST_F(ThreadTermination, EndedOrMarkedThreadKeepsItsFirstCode) {
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID context) -> DWORD {
        WaitForSingleObject(context, INFINITE);
        return 5;
      },
      gate, CREATE_SUSPENDED, nullptr);
  EXPECT_TRUE(TerminateThread(thread, 1));
  EXPECT_TRUE(TerminateThread(thread, 2));
  ntctl::RunUntilIdle();
  EXPECT_EQ(ExitCode(thread), 1u);
  EXPECT_TRUE(TerminateThread(thread, 3)) << "an ended thread is left as it is";
  EXPECT_EQ(ExitCode(thread), 1u);
  CloseHandle(thread);
  CloseHandle(gate);
}

TEST_F(ThreadTermination, RefusesHandlesOtherThanThreadsItCreated) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // A program thread the platform started, not CreateThread.
  HANDLE released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // This is a real thread object, so the handle's type is no reason to refuse it;
  // ntctl::TerminateThread has to, because AllowTermination was not called for it as CreateThread
  // does.
  PETHREAD other = ntctl::StartProgramThread(program.Process(), [released] {
    WaitForSingleObject(released, INFINITE);
  });
  HANDLE otherHandle = nullptr;
  ASSERT_EQ(ObOpenObjectByPointer(other, UserMode, &otherHandle), STATUS_SUCCESS);
  const struct {
    const char* what;
    HANDLE handle;
  } cases[] = {{"an event", event}, {"no object", reinterpret_cast<HANDLE>(0x7FF0)},
               {"a thread CreateThread did not make", otherHandle}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared each time, so the error of the previous case cannot satisfy the check below.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(TerminateThread(c.handle, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  ntctl::RunUntilIdle();
  EXPECT_EQ(WaitForSingleObject(otherHandle, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the refused thread ended";
  // The refused thread still works: it wakes up and ends by itself.
  SetEvent(released);
  EXPECT_EQ(WaitForSingleObject(otherHandle, 1000), static_cast<DWORD>(WAIT_OBJECT_0));
  ObDereferenceObject(other);
  for (HANDLE h : {event, released, otherHandle}) CloseHandle(h);
}

// DLLs hear of a terminated thread's start but not of its end.
TEST_F(ThreadTermination, DllsGetNoThreadDetachForATerminatedThread) {
  setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
  // The output is compared as a whole below, so text from before this test has to go.
  ntctl::ClearDebuggerCapture();
  HMODULE dll = LoadLibraryA("MachStateDll.dll");
  ASSERT_NE(dll, nullptr);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  LPTHREAD_START_ROUTINE waits = [](LPVOID context) -> DWORD {
    WaitForSingleObject(context, INFINITE);
    return 0;
  };
  HANDLE terminated = CreateThread(nullptr, 0, waits, never, 0, nullptr);
  // Lets the thread get past its attach notice and into its wait; terminated earlier, it could end
  // before the DLL heard of it.
  ntctl::RunUntilIdle();
  EXPECT_TRUE(TerminateThread(terminated, 1));
  ntctl::RunUntilIdle();
  // The counterpart: a thread that returns from its routine produces both notices.
  HANDLE returning = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
  ntctl::RunUntilIdle();
  EXPECT_TRUE(FreeLibrary(dll));
  // After the load come one attach for the terminated thread, an attach and detach pair for the
  // returning one, and the detach from FreeLibrary.
  EXPECT_EQ(ntctl::DebuggerOutput(),
            "MachStateDll attach at 0\n"
            "MachStateDll thread attach at 0\n"
            "MachStateDll thread attach at 0\nMachStateDll thread detach at 0\n"
            "MachStateDll detach at 0\n");
  for (HANDLE h : {terminated, returning, never}) CloseHandle(h);
}

// A thread that makes no platform call cannot be stopped from outside: the
// bound runs out and the machine stops, naming it.
TEST_F(ThreadTermination, SpinningThreadStopsTheMachineAfterTheBound) {
  // EXPECT_DEATH runs the block in a child process, so the stop of the machine does not end the
  // test program.
  EXPECT_DEATH(
      {
        ntctl::SetTerminationBound(std::chrono::milliseconds(50));
        HANDLE spinning = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](LPVOID context) -> DWORD {
              // Reading an atomic keeps the endless loop well defined; a loop without such a read
              // may be assumed to end.
              static std::atomic<bool> never{false};
              // Tells the test that the routine is running, so the termination cannot take effect
              // at the start of the thread.
              SetEvent(context);
              while (!never) {
              }
              return 0;
            },
            spinning, 0, nullptr);
        WaitForSingleObject(spinning, INFINITE);
        TerminateThread(thread, 1);
        WaitForSingleObject(thread, INFINITE);
      },
      "STOP: term thread 1 was terminated and did not end within 50 ms of real time");
}

}  // namespace
