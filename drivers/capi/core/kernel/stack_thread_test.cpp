/*
 * Runs the stack thread against a recording layer-2 instance and a counting application poll, on a
 * clock that the tests move. SetUp starts the thread and lets its first pass finish; a test then
 * posts to linkId, kicks or advances the time, and compares what Link recorded with what was
 * posted. TearDown stops the thread before it clears the seams, which the thread calls through.
 * The list of deliveries is shared with the stack thread, so Link and Taken hold the lock around
 * it.
 */
#include "stack_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "entity_kick.h"
#include "kernel_test_support.h"
#include "sync_wrappers.h"
#include "timer_thread.h"
#include "trace_error.h"

// Apart from the other kernel tests, whose doubles keep their state under the same names.
namespace stackthreadtest {
namespace {

struct Delivered {
  USHORT primitive;
  USHORT parameter;
  ULONG_PTR data;
  bool operator==(const Delivered&) const = default;
};

// Lets a failed comparison print the three fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Delivered& d) {
  return out << "{" << d.primitive << ", " << d.parameter << ", " << d.data << "}";
}

std::mutex lock;
std::vector<Delivered> delivered;
std::atomic<ULONG> polls;
USHORT linkId;
std::atomic<USHORT> interruptCount;

constexpr USHORT kPostAgain = 0x77;

// A layer-2 instance that records what reaches it; primitive kPostAgain
// posts one further message while the ring drains.
ULONG_PTR Link(ULONG_PTR, USHORT primitive, USHORT parameter, ULONG_PTR data) {
  // Creation reaches the handler too; it is answered with context 0, since the recorder keeps its
  // state in globals, and is not recorded.
  if (primitive == INSTANCE_CREATE) {
    return 0;
  }
  std::lock_guard guard(lock);
  delivered.push_back({primitive, parameter, data});
  if (primitive == kPostAgain) {
    SyncStackPost(linkId, 1, parameter + 1, 0);
  }
  return 0;
}

// Returns a copy, so that the caller compares it without holding the lock.
std::vector<Delivered> Taken() {
  std::lock_guard guard(lock);
  return delivered;
}

class StackThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageKernel();
    forwardSeams.l2Entity = Link;
    forwardSeams.applicationPoll = [] { ++polls; };
    TraceCapture::Attach();
    linkId = static_cast<USHORT>(LayerCreateInstance(LAYER_CLASS_L2));
    // Reset before the thread starts, while it can neither deliver nor poll.
    delivered.clear();
    polls = 0;
    interruptCount = 0;
    StackBusyCount = 0;
    ASSERT_EQ(StackThreadStart(), STATUS_SUCCESS);
    // The kick event starts signalled: the first pass runs at once.
    ntctl::RunUntilIdle();
  }
  void TearDown() override {
    EXPECT_EQ(StackThreadStop(), STATUS_SUCCESS);
    forwardSeams = {};
  }
};

TEST_F(StackThreadTest, SixtyThreePostsFromTheInterruptArriveInOrderTheSixtyFourthIsCountedAndTraced) {
  InterruptSource source(0x52, [] {
    const USHORT n = ++interruptCount;
    StackPost(linkId, 1, n, 0xD0 + n);
  });
  // One of the 64 slots stays empty to tell a full ring from an empty one, so 63 posts fit and the
  // last is dropped.
  for (int i = 0; i < 64; ++i) {
    source.Fire();
  }
  ASSERT_EQ(interruptCount.load(), 64) << "one service per interrupt";
  EXPECT_TRUE(Taken().empty()) << "nothing is delivered before the thread wakes";
  EXPECT_EQ(StackDroppedCount(), 1u);
  AdvanceMs(STACK_THREAD_PERIOD_MS);
  std::vector<Delivered> expected;
  for (USHORT n = 1; n <= 63; ++n) {
    expected.push_back({1, n, ULONG_PTR{0xD0} + n});
  }
  EXPECT_EQ(Taken(), expected);
  const std::vector<TraceCapture::Line> lines = TraceCapture::Lines();
  // The thread traces the difference from the count it last reported, here 1 - 0, so one pass
  // gives one line for new drops.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].mask, TRACE_CLASS_ERR);
  EXPECT_EQ(lines[0].text, "StackPost: stack ring full, 1 message(s) dropped");
}

TEST_F(StackThreadTest, WithoutAKickPostsAreDeliveredOnTheHundredMillisecondPass) {
  SyncStackPost(linkId, 5, 6, 7);
  EXPECT_TRUE(StackPending());
  // 90 ms falls short of the 100 ms period; the 10 ms that follow complete it.
  AdvanceMs(STACK_THREAD_PERIOD_MS - 10);
  EXPECT_TRUE(Taken().empty()) << "StackPost does not wake the thread";
  AdvanceMs(10);
  EXPECT_EQ(Taken(), (std::vector<Delivered>{{5, 6, 7}}));
  EXPECT_FALSE(StackPending());
}

TEST_F(StackThreadTest, AKickDrainsAtOnceIncludingWhatHandlersPostMeanwhile) {
  SyncStackPost(linkId, kPostAgain, 10, 0);
  StackThreadKick();
  ntctl::RunUntilIdle();
  // The handler posts its parameter plus 1, so 10 is followed by 11 without a second kick.
  EXPECT_EQ(Taken(), (std::vector<Delivered>{{kPostAgain, 10, 0}, {1, 11, 0}}));
  EXPECT_TRUE(TraceCapture::Lines().empty()) << "nothing dropped, nothing traced";
}

TEST_F(StackThreadTest, ApplicationsArePolledAfterEachPassOnlyWhileNoThreadDrains) {
  // The pass in SetUp has already polled, so the tests compare with a starting count.
  const ULONG before = polls;
  StackThreadKick();
  ntctl::RunUntilIdle();
  EXPECT_EQ(polls.load(), before + 1);
  // The pass raises the count to 2 and brings it back to 1, not 0, so the poll is skipped.
  StackBusyCount = 1;  // a worker thread is draining its queue
  StackThreadKick();
  ntctl::RunUntilIdle();
  EXPECT_EQ(polls.load(), before + 1);
  StackBusyCount = 0;
}

TEST_F(StackThreadTest, EntityKickWakesTheStackThreadOnlyWhenMessagesWait) {
  const ULONG before = polls;
  EntityKick();
  ntctl::RunUntilIdle();
  // A pass would have polled, so an unchanged count shows that the thread kept waiting.
  EXPECT_EQ(polls.load(), before) << "an empty ring woke the thread";
  SyncStackPost(linkId, 5, 6, 7);
  EntityKick();
  ntctl::RunUntilIdle();
  EXPECT_EQ(Taken(), (std::vector<Delivered>{{5, 6, 7}}));
  EXPECT_EQ(polls.load(), before + 1);
}

TEST_F(StackThreadTest, TheTimerThreadsPassDeliversAPostWithinFiftyMilliseconds) {
  ASSERT_EQ(TimerThreadStart(), STATUS_SUCCESS);
  ntctl::RunUntilIdle();
  SyncStackPost(linkId, 5, 6, 7);
  // Less than the stack thread's own 100 ms wait, so the delivery has to come from the timer
  // thread's pass.
  AdvanceMs(TIMER_PERIOD_MS);
  EXPECT_EQ(Taken(), (std::vector<Delivered>{{5, 6, 7}})) << "the post waited for the stack thread's own time-out";
  EXPECT_EQ(TimerThreadStop(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace stackthreadtest
