/*
 * Runs the timer table on a virtual clock, with TimerTick called by hand in place of the timer
 * thread. Callback timers report through Record to firings, and PassesAt turns a list of times
 * into the number of firings per pass. Entity timers call no callback, so their expiry is followed
 * through the connection's worker queue, its handler and the dropped count. The fixture sets up
 * the clock, the mutex and an empty table before each test, and clears the seams and the stack
 * interrupt on both sides of it.
 */
#include "timer_service.h"

#include <gtest/gtest.h>

#include <vector>

#include "entity_dispatch.h"
#include "entity_worker.h"
#include "forward_seams.h"
#include "interrupt_exclusion.h"
#include "nt/interrupt.h"
#include "nt/irql.h"
#include "ncci_record.h"
#include "ntctl/clock.h"
#include "stack_mutex.h"
#include "time_routines.h"
#include "timer_test_clock.h"
#include "trace_error.h"

namespace {

struct Firing {
  USHORT id;
  ULONG_PTR owner;
  ULONG atMs;
  bool operator==(const Firing&) const = default;
};

// Used by gtest when a comparison fails. The id is in hex so that slot and type can be read off:
// 0x102 is slot 1, type 2.
std::ostream& operator<<(std::ostream& out, const Firing& f) {
  return out << "{id 0x" << std::hex << f.id << std::dec << ", owner " << f.owner << ", at " << f.atMs << " ms}";
}

std::vector<Firing> firings;

void Record(USHORT id, ULONG_PTR owner) { firings.push_back({id, owner, GetTickMs()}); }

// A protocol timer: stops itself and so fires once.
void RecordAndStop(USHORT id, ULONG_PTR owner) {
  Record(id, owner);
  // Allowed from within the callback: the pass has already moved the start on and does not touch
  // the slot again, so it stays free.
  TimerStop(id);
}

class TimerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartVirtualClockAtMs(1'000'000);
    // TimerTick and TimerStartEntity acquire this mutex, so it must be ready before either is
    // called.
    StackMutexInit();
    TimerTableInit();
    forwardSeams = {};
    SetStackInterrupt(nullptr);
    firings.clear();
  }
  void TearDown() override {
    forwardSeams = {};
    SetStackInterrupt(nullptr);
  }
  // Passes at the given offsets from now; returns the firings of each pass.
  static std::vector<size_t> PassesAt(std::initializer_list<ULONG> offsets) {
    std::vector<size_t> perPass;
    ULONG at = 0;
    for (ULONG offset : offsets) {
      // Offsets count from the call, not from the previous pass, and must not decrease: the
      // unsigned difference would wrap into a huge advance. {50, 100} moves the clock by 50 twice.
      AdvanceMs(offset - at);
      at = offset;
      size_t before = firings.size();
      TimerTick();
      perPass.push_back(firings.size() - before);
    }
    return perPass;
  }
};

TEST_F(TimerServiceTest, FiresOnTheFirstPassAfterItsDurationNeverEarlier) {
  ASSERT_NE(TimerStart(100, 3, 0x77, RecordAndStop), 0);
  // At exactly 100 ms elapsed the timer has not yet expired.
  EXPECT_EQ(PassesAt({50, 100, 110, 160, 300}), (std::vector<size_t>{0, 0, 1, 0, 0}));
  ASSERT_EQ(firings.size(), 1u);
  EXPECT_EQ(firings[0].owner, 0x77u);
}

TEST_F(TimerServiceTest, CallbackTimerRepeatsEachPeriodUntilStopped) {
  USHORT id = TimerStart(100, 1, 0, Record);
  ASSERT_NE(id, 0);
  // The start moves by whole periods, not to the time of the pass. The pass at 150 sets it to 100,
  // so at 200 exactly 100 ms have gone by and nothing fires; 250 fires and sets it to 200.
  EXPECT_EQ(PassesAt({50, 100, 150, 200, 250, 300, 350}), (std::vector<size_t>{0, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(TimerStop(id), 1);
  EXPECT_EQ(PassesAt({500, 1000}), (std::vector<size_t>{0, 0}));
}

TEST_F(TimerServiceTest, LatePassCatchesUpOnePeriodPerPass) {
  ASSERT_NE(TimerStart(100, 1, 0, Record), 0);
  // At 450 the start goes from 0 to 100, then to 200, 300 and 400 on the next three passes. At 490
  // only 90 ms have passed since 400, so the timer has caught up.
  EXPECT_EQ(PassesAt({450, 460, 470, 480, 490}), (std::vector<size_t>{1, 1, 1, 1, 0}));
}

TEST_F(TimerServiceTest, RestartMeasuresFromNow) {
  USHORT id = TimerStart(100, 1, 0, RecordAndStop);
  AdvanceMs(80);
  EXPECT_EQ(TimerRestart(id), 1);
  EXPECT_EQ(PassesAt({70, 100, 110}), (std::vector<size_t>{0, 0, 1})) << "measured from the restart at 80 ms";
}

TEST_F(TimerServiceTest, TimersSurviveTheWrapOfTheMillisecondCount) {
  StartVirtualClockAtMs((1ull << 32) - 60);
  const ULONG start = GetTickMs();
  ASSERT_NE(TimerStart(100, 1, 1, RecordAndStop), 0);
  ASSERT_NE(TimerStart(30, 2, 2, Record), 0);
  PassesAt({40, 80, 100, 110, 120});
  // The clock starts at 4,294,967,236, so 120 ms later the count reads 60. The expected times
  // below wrap in the same way, being sums in ULONG.
  EXPECT_LT(GetTickMs(), start) << "the count must have wrapped";
  // The repeating timer's start moves 0 -> 30 -> 60 -> 90: it is seen at 40,
  // 80 and 100 (its 40 ms since 60 are more than 30) and 130 would be next.
  // The one-shot is not yet expired at exactly 100 and is seen at 110.
  const std::vector<Firing> expected{
      {2 | 1 << 8, 2, start + 40}, {2 | 1 << 8, 2, start + 80}, {2 | 1 << 8, 2, start + 100},
      {1, 1, start + 110},
  };
  EXPECT_EQ(firings, expected);
}

TEST_F(TimerServiceTest, FullTableRefusesCountsAndGoesOn) {
  for (ULONG i = 0; i < TIMER_SLOTS; ++i) {
    // The lowest free slot is taken, so the ids run from 0x0005 to 0x0F05.
    EXPECT_EQ(TimerStart(100, 5, 0, Record), static_cast<USHORT>(i << 8 | 5)) << "slot " << i;
  }
  ASSERT_EQ(forwardSeams.traceWrite, nullptr) << "the trace seam is still empty: the refusal is only counted";
  EXPECT_EQ(TimerStart(100, 5, 0, Record), 0) << "the 17th start";
  EXPECT_EQ(TimerStartEntity(100, 10, 0, 1, 0), 0) << "an entity timer is refused as well";
  EXPECT_EQ(TimerRefusedCount(), 2u);
  // Slot 3 is now the only free one, so the next start must land there. With type 6 its id is
  // 0x306, and the stopped timer's id 0x305 no longer finds it.
  EXPECT_EQ(TimerStop(3 << 8 | 5), 1);
  EXPECT_EQ(TimerStart(100, 6, 0, Record), 3 << 8 | 6) << "a freed slot is taken again";
}

std::vector<std::string> traced;
std::vector<ULONG> tracedMasks;

TEST_F(TimerServiceTest, RefusalIsTracedUnderTheErrorClassWhenTheTraceIsThere) {
  // Both lists live outside the test because the lambda captures nothing, and the fixture does not
  // clear them.
  traced.clear();
  tracedMasks.clear();
  forwardSeams.traceWrite = [](ULONG mask, const char* text) {
    tracedMasks.push_back(mask);
    traced.emplace_back(text);
  };
  for (ULONG i = 0; i < TIMER_SLOTS; ++i) {
    TimerStart(100, 5, 0, Record);
  }
  EXPECT_TRUE(traced.empty()) << "nothing to trace while slots are free";
  TimerStart(100, 5, 0, Record);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_NE(traced[0].find("timer refused"), std::string::npos) << traced[0];
  EXPECT_EQ(tracedMasks[0], TRACE_CLASS_ERR);
}

TEST_F(TimerServiceTest, StopAndRestartOfUnknownIdsChangeNothing) {
  USHORT id = TimerStart(100, 1, 0, Record);
  EXPECT_EQ(TimerStop(id), 1);
  EXPECT_EQ(TimerStop(id), 0) << "second stop";
  EXPECT_EQ(TimerRestart(id), 0);
  // Free slots carry id 0, so a search for 0 would match one of them; FindSlot turns it away
  // before looking.
  EXPECT_EQ(TimerStop(0), 0) << "id 0 names no timer";
  EXPECT_EQ(TimerRestart(0), 0);
  EXPECT_EQ(TimerSlotAt(0).id, 0);
}

struct Post {
  NcciRecord* connection;
  USHORT primitive;
  ULONG_PTR data;
  // What slot 0 held when the handler ran; 0 shows that the slot was freed before the delivery.
  USHORT slotIdAtPost;
  bool operator==(const Post&) const = default;
};
std::vector<Post> posts;

TEST_F(TimerServiceTest, EntityTimerFreesItsSlotBeforeItsOnePostToTheConnectionsWorker) {
  posts.clear();
  EntityWorkersInit();
  NcciRecord connection{};
  // The worker is allocated but not started until later, so that the expiry can be seen waiting in
  // its queue.
  ASSERT_EQ(EntityAllocWorker(&connection), 1u);
  USHORT id = TimerStartEntity(200, ENTITY_X25, reinterpret_cast<ULONG_PTR>(&connection), 0x42, 0xDA7A);
  // Slot 0 adds nothing to the id, which is then the bare entity number. TimerTick takes the
  // entity to post to from that low byte.
  EXPECT_EQ(id, ENTITY_X25);
  // Expires at 210, as 200 is not yet more than the duration. The pass at 420 would expire it
  // again if the slot were still taken; the single entry in posts below rules that out.
  EXPECT_EQ(PassesAt({200, 210, 420}), (std::vector<size_t>{0, 0, 0})) << "entity timers call no callback";
  EXPECT_EQ(TimerStop(id), 0) << "the slot is already free";
  EXPECT_TRUE(EntityWorkPending()) << "the expiry waits in the connection's queue";

  // Installed before the worker starts, so the queued expiry finds its handler.
  EntityInstall(ENTITY_X25, [](NcciRecord* c, USHORT primitive, ULONG_PTR data) {
    posts.push_back({c, primitive, data, TimerSlotAt(0).id});
  });
  ASSERT_EQ(EntityStartWorker(&connection), 1u);
  ntctl::RunUntilIdle();
  EXPECT_EQ(posts, (std::vector<Post>{{&connection, 0x42, 0xDA7A, 0}}));
  // `connection` is a local, so its worker has to end before the test returns.
  EXPECT_TRUE(EntityStopWorker(&connection));
  EntityUninstallAll();
}

TEST_F(TimerServiceTest, EntityExpiryForAConnectionWithoutWorkerIsCountedAsDroppedAndFreesTheSlot) {
  EntityWorkersInit();
  NcciRecord connection{};
  ASSERT_EQ(TimerStartEntity(20, ENTITY_BCH_CONTROLLER, reinterpret_cast<ULONG_PTR>(&connection), 2, 3),
            ENTITY_BCH_CONTROLLER);
  PassesAt({30});
  // The slot is freed in the table pass, before the post is tried, so a dropped post does not keep
  // it occupied.
  EXPECT_EQ(TimerSlotAt(0).id, 0);
  EXPECT_EQ(EntityDroppedCount(), 1u);
}

// The routine has no work to do: it is connected only so that there is an interrupt whose lock can
// be taken. FALSE means the interrupt was not its own.
BOOLEAN NeverClaims(PKINTERRUPT, PVOID) { return FALSE; }
BOOLEAN Nothing(PVOID) { return TRUE; }

void EntersTheInterruptLock(USHORT id, ULONG_PTR owner) {
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL) << "callbacks run outside the interrupt's lock";
  // As a synchronised call would; inside the lock this would stop the machine.
  RunExcludingInterrupt(Nothing, nullptr);
  RecordAndStop(id, owner);
}

TEST_F(TimerServiceTest, CallbacksRunOutsideTheInterruptLockAndMayTakeIt) {
  PKINTERRUPT interrupt = nullptr;
  ASSERT_EQ(IoConnectInterrupt(&interrupt, NeverClaims, nullptr, nullptr, 0x3A, 5, 5, Latched, FALSE, 1, FALSE),
            STATUS_SUCCESS);
  // From here on the table work of TimerTick excludes a real interrupt, which is what gives the
  // IRQL check in the callback its meaning.
  SetStackInterrupt(interrupt);
  ASSERT_NE(TimerStart(10, 1, 0, EntersTheInterruptLock), 0);
  EXPECT_EQ(PassesAt({20}), (std::vector<size_t>{1}));
  // Withdrawn before the disconnect, so that no later synchronised call uses an interrupt object
  // that is gone.
  SetStackInterrupt(nullptr);
  IoDisconnectInterrupt(interrupt);
}

}  // namespace
