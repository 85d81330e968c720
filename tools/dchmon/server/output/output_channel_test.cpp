/*
 * Runs the output channel with real threads on a virtual clock, so time-outs and time stamps can
 * be checked exactly. The fixture holds one channel reference for the length of a test, and the
 * targets record lines in a shared list whose order shows how threads took turns. Events stop a
 * thread at a chosen point while it owns the channel. Failed deliveries are read back from the
 * captured debugger output.
 */
#include "output_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lines/line_primitives.h"
#include "monitor_decoder_context.h"
#include "nt/ke.h"
#include "nt/ob.h"
#include "ntctl/clock.h"
#include "ntctl/debugger.h"
#include "ntctl/process.h"

namespace dchmon {
namespace {

// 2000-01-01 00:00:00 UTC as system time, and the same moment since 1970.
constexpr std::int64_t START_SYSTEM_TIME = 125'911'584'000'000'000LL;
// This is the system time above less the channel's 1970 offset, 9'466'848'000'000'000 units,
// divided by 10'000'000 units a second.
constexpr LONG START_SECONDS_SINCE_1970 = 946'684'800;

// Every line any target received, in the order they arrived.
struct Arrivals {
  // Targets are called on the poll threads, so two of them may add lines to one list.
  std::mutex guard;
  std::vector<std::pair<std::string, std::string>> lines;  // target, text

  void Add(const std::string& target, const char* text) {
    std::lock_guard lock(guard);
    lines.emplace_back(target, text);
  }
};

class CapturingTarget : public IBrelGui {
 public:
  CapturingTarget(std::string name, Arrivals& arrivals) : name_(std::move(name)), arrivals_(arrivals) {}
  HRESULT Output(LONG ulTimeStamp, const char* szOutString) override {
    lastTimeStamp = ulTimeStamp;
    arrivals_.Add(name_, szOutString);
    // The hook runs after the line is recorded and still inside Output, on the printing thread. A
    // hook that blocks therefore keeps the channel owned, with its line already in the list.
    if (onLine) onLine();
    return S_OK;
  }
  std::atomic<LONG> lastTimeStamp{0};
  std::function<void()> onLine;

 private:
  std::string name_;
  Arrivals& arrivals_;
};

// A client that has ended: every call fails as a broken connection does.
class GoneTarget : public IBrelGui {
 public:
  HRESULT Output(LONG, const char*) override {
    ++calls;
    // The top bit is set, so FAILED holds and the channel takes its error branch.
    return static_cast<HRESULT>(0x800706BAL);
  }
  std::atomic<int> calls{0};
};

// The server's process on the virtual clock, with the channel opened.
class OutputChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ntctl::ClockSettings settings;
    settings.mode = ntctl::ClockMode::Virtual;
    // A fixed start makes the expected time stamps constants.
    settings.systemTime = START_SYSTEM_TIME;
    ntctl::ConfigureClock(settings);
    ntctl::ClearDebuggerCapture();
    ASSERT_TRUE(monOutInit());
  }
  void TearDown() override {
    // Threads get to run out before the channel reference is dropped and the process ends.
    ntctl::RunUntilIdle();
    monOutExit();
    // The scope is ended by hand because it was built on process_, which is ended next.
    scope_.reset();
    ntctl::EndProcess(process_);
    ntctl::ConfigureClock(ntctl::ClockSettings{});
    ntctl::ClearDebuggerCapture();
  }

  // A poll thread of the server: its body runs on a program thread.
  PETHREAD StartPollThread(std::function<void()> body) {
    return ntctl::StartProgramThread(process_, std::move(body));
  }
  static void Join(PETHREAD thread) {
    LARGE_INTEGER limit;
    // A negative due time is relative to now, so this is a limit on the wait and not a moment on
    // the clock.
    limit.QuadPart = -60LL * ntctl::kClockSecond;
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS)
        << "poll thread still running";
    // The thread's reference is given up here, so the pointer must not be used after Join.
    ObDereferenceObject(thread);
  }

  PEPROCESS process_ = ntctl::CreateProcess("Brelserv");
  // Declared after process_ because members are initialized in order and this one needs the
  // process. The optional lets TearDown end it early.
  std::optional<ntctl::ProcessScope> scope_{std::in_place, process_};
  Arrivals arrivals;
};

TEST_F(OutputChannelTest, LinesReachTheOwnersTargetStampedWithSecondsSince1970) {
  CapturingTarget client("client", arrivals);
  // Two and a half seconds pass, and the stamp checked below is only 2 higher because fractions
  // are dropped.
  ntctl::AdvanceClock(2500 * ntctl::kClockMillisecond);
  ASSERT_TRUE(monOutAlloc(&client));
  monOutPrintf("Line Dir  SAPI  C/R  TEI  P/F Frame     mod  N(R)  N(S)");
  WriteStringOutput("D channel monitor");
  monOutFree();
  EXPECT_EQ(arrivals.lines, (std::vector<std::pair<std::string, std::string>>{
                                {"client", "Line Dir  SAPI  C/R  TEI  P/F Frame     mod  N(R)  N(S)"},
                                {"client", "D channel monitor"}}));
  EXPECT_EQ(client.lastTimeStamp.load(), START_SECONDS_SINCE_1970 + 2);
  EXPECT_EQ(ntctl::DebuggerOutput(), "");
}

TEST_F(OutputChannelTest, ALineWithoutOwnerIsLostAndOnlyTheDebuggerHearsOfIt) {
  CapturingTarget client("client", arrivals);
  monOutPrintf("nobody owns the channel");
  // Taking and giving up the channel without printing shows that monOutFree clears the target: the
  // next line must fail just like the first, and the client must see neither.
  ASSERT_TRUE(monOutAlloc(&client));
  monOutFree();
  monOutPrintf("the owner has given it up");
  EXPECT_TRUE(arrivals.lines.empty());
  EXPECT_EQ(ntctl::DebuggerOutput(),
            "WriteStringOutput::(m_pBrelGui == NULL\r\nWriteStringOutput::(m_pBrelGui == NULL\r\n");
}

TEST_F(OutputChannelTest, AClientThatHasEndedCostsEachLineADebuggerTextAndTheThreadGoesOn) {
  GoneTarget gone;
  CapturingTarget next("next", arrivals);
  PETHREAD thread = StartPollThread([&] {
    for (int record = 0; record < 2; ++record) {
      // ASSERT_TRUE returns from the lambda only; the test itself goes on to Join.
      ASSERT_TRUE(monOutAlloc(&gone));
      monOutPrintf("first line");
      monOutPrintf("second line");
      monOutFree();
    }
    // The same thread can take the channel again, so failed calls have not left it owned or
    // stopped the thread.
    ASSERT_TRUE(monOutAlloc(&next));
    monOutPrintf("after the failures");
    monOutFree();
  });
  Join(thread);
  // Two records of two lines make four calls: a failure does not stop the following lines from
  // being tried.
  EXPECT_EQ(gone.calls.load(), 4);
  std::string expected;
  for (int i = 0; i < 4; ++i) expected += "WriteStringOutput::Output function failed\r\n";
  EXPECT_EQ(ntctl::DebuggerOutput(), expected);
  ASSERT_EQ(arrivals.lines.size(), 1u);
  EXPECT_EQ(arrivals.lines[0].second, "after the failures");
}

// A record's lines go out while its thread owns the channel: a second
// thread that wants to print in the middle of them waits for the end.
TEST_F(OutputChannelTest, TwoThreadsPrintingAtOnceKeepEachRecordInOneBlock) {
  // Both events are manual-reset and start unsignaled, so a signal set before the other side waits
  // is not lost.
  HANDLE firstLineSent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE goOn = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CapturingTarget clientA("A", arrivals);
  CapturingTarget clientB("B", arrivals);
  int linesOfA = 0;
  clientA.onLine = [&] {
    // Only the first line blocks. A is then inside Output and owns the channel with two lines
    // still to send.
    if (++linesOfA == 1) {
      SetEvent(firstLineSent);
      WaitForSingleObject(goOn, 5000);
    }
  };
  auto record = [](IBrelGui* client, const char* who) {
    // The pointers are captured by value because the returned body runs after this call has ended.
    return [client, who] {
      ASSERT_TRUE(monOutAlloc(client));
      for (int i = 1; i <= 3; ++i) monOutPrintf((std::string(who) + " line " + std::to_string(i)).c_str());
      monOutFree();
    };
  };
  PETHREAD threadA = StartPollThread(record(&clientA, "A"));
  ASSERT_EQ(WaitForSingleObject(firstLineSent, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  PETHREAD threadB = StartPollThread(record(&clientB, "B"));
  // B gets its chance to run while A is held, so the single line counted next means B is waiting
  // and not merely late.
  ntctl::RunUntilIdle();
  EXPECT_EQ(arrivals.lines.size(), 1u) << "B printed while A owned the channel";
  SetEvent(goOn);
  Join(threadA);
  Join(threadB);
  EXPECT_EQ(arrivals.lines, (std::vector<std::pair<std::string, std::string>>{
                                {"A", "A line 1"}, {"A", "A line 2"}, {"A", "A line 3"},
                                {"B", "B line 1"}, {"B", "B line 2"}, {"B", "B line 3"}}));
  CloseHandle(firstLineSent);
  CloseHandle(goOn);
}

TEST_F(OutputChannelTest, AnOwnerThatHangsKeepsOthersWaitingTenSecondsAtMost) {
  CapturingTarget holder("holder", arrivals);
  CapturingTarget waiter("waiter", arrivals);
  HANDLE holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The owner needs a thread of its own, since a Windows mutex lets its owning thread take it
  // again without waiting.
  PETHREAD owner = StartPollThread([&] {
    ASSERT_TRUE(monOutAlloc(&holder));
    SetEvent(holding);
    WaitForSingleObject(release, INFINITE);
    monOutFree();
  });
  ASSERT_EQ(WaitForSingleObject(holding, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  // -1 stands for a call that has not returned, 0 for a refusal and 1 for ownership.
  std::atomic<int> result{-1};
  PETHREAD other = StartPollThread([&] { result = monOutAlloc(&waiter) ? 1 : 0; });
  // The clock stops one millisecond short of the 10000 the channel waits; the next step supplies
  // that last millisecond.
  ntctl::AdvanceClock(9999 * ntctl::kClockMillisecond);
  EXPECT_EQ(result.load(), -1) << "gave up before 10 s";
  ntctl::AdvanceClock(ntctl::kClockMillisecond);
  Join(other);
  EXPECT_EQ(result.load(), 0) << "a timed-out wait must not make the caller the owner";
  // The holder is let go only after the waiter has given up, so the refusal comes from the
  // time-out alone.
  SetEvent(release);
  Join(owner);
  CloseHandle(holding);
  CloseHandle(release);
}

TEST_F(OutputChannelTest, TheLastReferenceClosesTheMutexAndTheNextInitCreatesItAgain) {
  CapturingTarget client("client", arrivals);
  // SetUp already took a reference, so this is the second, and the exit that follows must leave
  // the mutex open.
  ASSERT_TRUE(monOutInit());
  monOutExit();
  ASSERT_TRUE(monOutAlloc(&client)) << "one reference is still open";
  monOutFree();
  monOutExit();
  // With the handle cleared, the call fails at once without waiting.
  EXPECT_FALSE(monOutAlloc(&client)) << "no channel after the last reference";
  // This also restores the reference that TearDown drops.
  ASSERT_TRUE(monOutInit());
  ASSERT_TRUE(monOutAlloc(&client));
  monOutFree();
}

TEST_F(OutputChannelTest, TheServersDecoderContextPrintsThroughTheChannel) {
  CapturingTarget client("client", arrivals);
  ASSERT_TRUE(monOutAlloc(&client));
  // The line passes through the context's sink and monOutPrintf to the client, so the channel has
  // to be owned before this call.
  PrintExtensionBit(MonitorDecoderContext(), 0x80, 3);
  monOutFree();
  ASSERT_EQ(arrivals.lines.size(), 1u);
  EXPECT_EQ(arrivals.lines[0].second, "3  1-------  Extension bit       : Not continued            ");
}

}  // namespace
}  // namespace dchmon
