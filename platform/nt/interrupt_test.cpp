/*
 * Exercises connecting, delivery, synchronization and disconnecting of simulated device
 * interrupts. A CounterDevice raises its line, the connected routine runs on a delivery thread and
 * records what it saw, and reading the acknowledge register lowers the line again. Where the
 * recording fields are plain data, the test calls ntctl::RunUntilIdle before reading them; tests
 * that look while a routine may still run use atomics or a mutex. Conditions that must stop the
 * process are checked in death tests.
 */
#include "nt/interrupt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "dispatcher.h"
#include "nt/ex.h"
#include "ntctl/clock.h"
#include "ntctl/interrupt_line.h"
#include "ntctl/pool.h"
#include "testsupport/system_thread.h"
#include "testsupport/virtual_clock.h"

namespace {

const ULONG kInterruptTag = MakePoolTag("Intr");
constexpr KIRQL kDeviceIrql = 7;

// A small device: each Tick() adds one to its counter register and asserts
// its line; reading the acknowledge register gives the counter and lowers the
// line. The driver side reads it under the interrupt lock.
class CounterDevice {
 public:
  explicit CounterDevice(ULONG vector)
      : line_(ntctl::GetInterruptLine(vector)),
        claimedBefore_(line_.ClaimedDeliveries()),
        unclaimedBefore_(line_.UnclaimedDeliveries()) {}
  // A test may end with its line still asserted, as the latched one does; lowering it here keeps
  // that state from outliving the device.
  ~CounterDevice() { line_.Lower(); }

  // The count grows before the line goes up, so a routine that runs at once already reads the new
  // value.
  void Tick() {
    counter_++;
    line_.Raise();
  }
  // Lowers before reading. A Tick() that falls between the two raises the line again, so it is
  // still served. Reading first could return 1, then lower the line that a second tick had just
  // raised, and the count of 2 would go unnoticed.
  ULONG ReadAcknowledge() {
    line_.Lower();
    return counter_;
  }
  ntctl::InterruptLine& Line() { return line_; }
  // Deliveries since the device was made (lines outlive a test).
  std::uint64_t Claimed() const { return line_.ClaimedDeliveries() - claimedBefore_; }
  std::uint64_t Unclaimed() const { return line_.UnclaimedDeliveries() - unclaimedBefore_; }

 private:
  // Must stay declared before the two baselines: members are initialized in declaration order, and
  // both baselines are read through this reference.
  ntctl::InterruptLine& line_;
  std::uint64_t claimedBefore_;
  std::uint64_t unclaimedBefore_;
  // Atomic because Tick() and ReadAcknowledge() run on different threads without a common lock.
  std::atomic<ULONG> counter_{0};
};

PKINTERRUPT Connect(ULONG vector, PKSERVICE_ROUTINE isr, PVOID context, KINTERRUPT_MODE mode = LevelSensitive,
                    BOOLEAN share = FALSE) {
  // Starts as null because EXPECT_EQ reports a refused connect without ending the function, so the
  // pointer is returned either way.
  PKINTERRUPT interrupt = nullptr;
  EXPECT_EQ(
      IoConnectInterrupt(&interrupt, isr, context, nullptr, vector, kDeviceIrql, kDeviceIrql, mode, share, 1, FALSE),
      STATUS_SUCCESS);
  return interrupt;
}

// Each test uses a vector of its own: lines live as long as the machine.
class InterruptTest : public testsupport::VirtualClockTest {
 protected:
  // A test that leaves out IoDisconnectInterrupt fails here even when its own checks passed.
  void TearDown() override {
    testsupport::VirtualClockTest::TearDown();
    EXPECT_EQ(ntctl::PoolBytesOutstanding(kInterruptTag), 0u) << "an interrupt object was left connected";
  }
};

// A routine of a driver on a shared line: records its calls and claims while
// its device has something for it.
struct Handler {
  const char* name;
  // Handlers on one line share this vector, so it shows the order of calls across them and not
  // just within one.
  std::vector<const char*>* calls;
  // How many more calls return TRUE; with 0 the handler is still called and recorded but passes
  // the interrupt on.
  int claimsLeft;
  // Lowered only on the last claim, so a handler with several claims keeps a level line asserted
  // until then. Null leaves the line up.
  CounterDevice* acknowledgeOnClaim = nullptr;
  KIRQL irql = 0;
  PETHREAD thread = nullptr;

  static BOOLEAN Isr(PKINTERRUPT, PVOID context) {
    auto* self = static_cast<Handler*>(context);
    // Recorded before the claim is decided, so that calls which return FALSE count too.
    self->calls->push_back(self->name);
    self->irql = KeGetCurrentIrql();
    self->thread = KeGetCurrentThread();
    if (self->claimsLeft == 0) return FALSE;
    self->claimsLeft--;
    if (self->acknowledgeOnClaim != nullptr && self->claimsLeft == 0) self->acknowledgeOnClaim->ReadAcknowledge();
    return TRUE;
  }
};

TEST_F(InterruptTest, SecondConnectOfAVectorNeedsBothSharingInTheSameMode) {
  struct Case {
    BOOLEAN firstShares;
    KINTERRUPT_MODE firstMode;
    BOOLEAN secondShares;
    KINTERRUPT_MODE secondMode;
    NTSTATUS expected;
  } cases[] = {
      {FALSE, LevelSensitive, TRUE, LevelSensitive, STATUS_INVALID_PARAMETER},
      {TRUE, LevelSensitive, FALSE, LevelSensitive, STATUS_INVALID_PARAMETER},
      {TRUE, LevelSensitive, TRUE, Latched, STATUS_INVALID_PARAMETER},
      {TRUE, LevelSensitive, TRUE, LevelSensitive, STATUS_SUCCESS},
      {TRUE, Latched, TRUE, Latched, STATUS_SUCCESS},
  };
  std::vector<const char*> calls;
  Handler handler{"h", &calls, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first share " << int(c.firstShares) << " mode " << c.firstMode
                                    << ", second share " << int(c.secondShares) << " mode " << c.secondMode);
    // All rows use vector 100, so both objects are disconnected at the end of a row; otherwise the
    // sharing and mode of one row would decide the result of the next.
    PKINTERRUPT first = Connect(100, Handler::Isr, &handler, c.firstMode, c.firstShares);
    PKINTERRUPT second = nullptr;
    EXPECT_EQ(IoConnectInterrupt(&second, Handler::Isr, &handler, nullptr, 100, kDeviceIrql, kDeviceIrql, c.secondMode,
                                 c.secondShares, 1, FALSE),
              c.expected);
    if (c.expected == STATUS_SUCCESS) IoDisconnectInterrupt(second);
    IoDisconnectInterrupt(first);
  }
}

TEST_F(InterruptTest, ConnectRefusesLevelsOutsideTheDeviceRangeAndInjectedFailures) {
  std::vector<const char*> calls;
  Handler handler{"h", &calls, 0};
  PKINTERRUPT interrupt = nullptr;
  // DISPATCH_LEVEL is 2, the level of the dispatcher and not of a device.
  EXPECT_EQ(IoConnectInterrupt(&interrupt, Handler::Isr, &handler, nullptr, 101, DISPATCH_LEVEL, DISPATCH_LEVEL,
                               LevelSensitive, FALSE, 1, FALSE),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(IoConnectInterrupt(&interrupt, Handler::Isr, &handler, nullptr, 101, 8, 7, LevelSensitive, FALSE, 1, FALSE),
            STATUS_INVALID_PARAMETER)
      << "SynchronizeIrql below Irql";
  // The next connect is valid in itself, with both levels at 8, so only the armed failure can
  // refuse it.
  ntctl::FailInterruptConnect(1);
  EXPECT_EQ(IoConnectInterrupt(&interrupt, Handler::Isr, &handler, nullptr, 101, 8, 8, LevelSensitive, FALSE, 1, FALSE),
            STATUS_INSUFFICIENT_RESOURCES);
  IoDisconnectInterrupt(Connect(101, Handler::Isr, &handler));  // the failure happens once
}

TEST_F(InterruptTest, LevelLineCallsRoutinesInConnectOrderUntilOneClaims) {
  CounterDevice device(102);
  std::vector<const char*> calls;
  Handler first{"first", &calls, 0};
  Handler second{"second", &calls, 1, &device};
  // Would claim if it were called, so its absence from the calls shows that the pass ended at the
  // second handler.
  Handler third{"third", &calls, 1};
  PKINTERRUPT interrupts[] = {Connect(102, Handler::Isr, &first, LevelSensitive, TRUE),
                              Connect(102, Handler::Isr, &second, LevelSensitive, TRUE),
                              Connect(102, Handler::Isr, &third, LevelSensitive, TRUE)};
  device.Tick();
  ntctl::RunUntilIdle();
  EXPECT_EQ(calls, (std::vector<const char*>{"first", "second"}));
  EXPECT_EQ(device.Claimed(), 1u);
  EXPECT_EQ(device.Unclaimed(), 0u);
  EXPECT_EQ(second.irql, kDeviceIrql) << "the routine runs at the SynchronizeIrql";
  EXPECT_NE(second.thread, KeGetCurrentThread()) << "the routine runs on the delivery thread";
  for (PKINTERRUPT interrupt : interrupts) IoDisconnectInterrupt(interrupt);
}

TEST_F(InterruptTest, LevelLineIsDeliveredAgainWhileItStaysAsserted) {
  CounterDevice device(103);
  std::vector<const char*> calls;
  Handler handler{"h", &calls, 3, &device};  // acknowledges only at its third claim
  PKINTERRUPT interrupt = Connect(103, Handler::Isr, &handler);
  device.Tick();
  ntctl::RunUntilIdle();
  // The claims left go 3, 2, 1, 0, and the line drops when they reach 0, which makes three
  // deliveries with one claim each.
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(device.Claimed(), 3u);
  EXPECT_FALSE(device.Line().IsAsserted());
  IoDisconnectInterrupt(interrupt);
}

TEST_F(InterruptTest, LatchedLineDeliversOncePerRisingEdgeAndPassesUntilNoneClaims) {
  CounterDevice device(104);
  std::vector<const char*> calls;
  // Neither handler has a device to acknowledge, so the line stays asserted after both have
  // claimed.
  Handler first{"first", &calls, 1};
  Handler second{"second", &calls, 1};
  PKINTERRUPT interrupts[] = {Connect(104, Handler::Isr, &first, Latched, TRUE),
                              Connect(104, Handler::Isr, &second, Latched, TRUE)};
  device.Tick();
  ntctl::RunUntilIdle();
  // In the first pass both claim, so a second pass follows; there both have no claims left and the
  // delivery ends. The four calls count as one claimed delivery.
  EXPECT_EQ(calls, (std::vector<const char*>{"first", "second", "first", "second"}));
  EXPECT_EQ(device.Claimed(), 1u);

  device.Tick();  // still asserted: no new edge
  ntctl::RunUntilIdle();
  EXPECT_EQ(calls.size(), 4u);

  // Lowers the line by hand, so that the next tick is a rising edge again.
  device.ReadAcknowledge();
  device.Tick();
  ntctl::RunUntilIdle();
  EXPECT_EQ(calls.size(), 6u) << "a new edge gives one pass with no claim";
  EXPECT_EQ(device.Unclaimed(), 1u);
  for (PKINTERRUPT interrupt : interrupts) IoDisconnectInterrupt(interrupt);
}

TEST_F(InterruptTest, RoutineRunsAtOnceWhenConnectedToAnAssertedLine) {
  CounterDevice device(105);
  device.Tick();
  // Nothing is connected yet, so the line is still up when the handler arrives.
  ntctl::RunUntilIdle();
  std::vector<const char*> calls;
  Handler handler{"h", &calls, 1, &device};
  // No tick follows this call: the connect itself must lead to the delivery.
  PKINTERRUPT interrupt = Connect(105, Handler::Isr, &handler);
  ntctl::RunUntilIdle();
  EXPECT_EQ(calls.size(), 1u);
  IoDisconnectInterrupt(interrupt);
}

// Polls `done` on real time, at most 10 s: for a state another thread
// reaches by itself, with no platform wait to observe.
template <typename Done>
bool PollUntil(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// The dispatcher's own record that the thread is blocked in a platform wait
// and nobody has readied it.
bool IsBlockedInTheDispatcher(PETHREAD thread) {
  KiLockGuard lock(KiDispatcherLock());
  return !thread->Ki->woken;
}

// The routine holds the delivery until the test sets its release event; it
// cannot wait at its IRQL, so it polls the event's state. The disconnecting
// thread is let go only once the dispatcher shows it blocked.
TEST_F(InterruptTest, DisconnectWaitsForTheRunningRoutineAndNoCallFollows) {
  CounterDevice device(106);
  struct Context {
    KEVENT release;
    std::atomic<bool> entered{false};
    std::atomic<bool> disconnected{false};
    std::atomic<bool> disconnectedWhileRunning{false};
    std::atomic<int> calls{0};
    CounterDevice* device = nullptr;
  } context;
  KeInitializeEvent(&context.release, NotificationEvent, FALSE);
  context.device = &device;
  // Every way out of the test lets the routine go.
  struct Release {
    // Declared after the context, so it is destroyed first, while the event still exists. Setting
    // the event a second time is harmless, as a notification event stays signalled.
    PKEVENT event;
    ~Release() { KeSetEvent(event, 0, FALSE); }
  } release{&context.release};
  PKINTERRUPT interrupt = Connect(
      106,
      [](PKINTERRUPT, PVOID raw) -> BOOLEAN {
        auto* c = static_cast<Context*>(raw);
        c->calls++;
        c->entered = true;
        while (KeReadStateEvent(&c->release) == 0) std::this_thread::yield();
        // If the flag is already set here, IoDisconnectInterrupt returned while this call was
        // still running.
        if (c->disconnected) c->disconnectedWhileRunning = true;
        c->device->ReadAcknowledge();
        return TRUE;
      },
      &context);
  device.Tick();
  ASSERT_TRUE(PollUntil([&] { return context.entered.load(); })) << "the routine did not run within 10 s";

  // The disconnect blocks until the routine ends, and the routine ends only when this test sets
  // the event, so the disconnect needs a thread of its own.
  HANDLE disconnector = testsupport::StartSystemThread([&] {
    IoDisconnectInterrupt(interrupt);
    context.disconnected = true;
  });
  // The reference keeps the thread object valid while its state is polled, even if the thread
  // exits meanwhile.
  PETHREAD thread = testsupport::ReferenceThread(disconnector);
  // Either outcome ends the poll, so a disconnect that returns too early is reported at once and
  // not after 10 s.
  const bool blocked = PollUntil([&] { return context.disconnected || IsBlockedInTheDispatcher(thread); });
  EXPECT_FALSE(context.disconnected) << "IoDisconnectInterrupt returned while the routine ran";
  EXPECT_TRUE(blocked) << "the disconnecting thread neither returned nor waited within 10 s";
  KeSetEvent(&context.release, 0, FALSE);
  testsupport::Join(disconnector);
  ObDereferenceObject(thread);
  EXPECT_FALSE(context.disconnectedWhileRunning) << "the routine saw the disconnect return";

  // Raises the line with no routine connected; the count must stay at the 1 of the first delivery.
  device.Tick();
  ntctl::RunUntilIdle();
  EXPECT_EQ(context.calls, 1) << "the routine was called after its disconnect";
}

TEST_F(InterruptTest, LineRaisedUnderTheInterruptLockIsServedAfterTheLockIsReleased) {
  CounterDevice device(107);
  std::vector<const char*> calls;
  Handler handler{"isr", &calls, 1, &device};
  PKINTERRUPT interrupt = Connect(107, Handler::Isr, &handler);
  struct Access {
    CounterDevice* device;
    std::vector<const char*>* calls;
    // Starts at 99 so that the 0 expected later can only come from the callback having stored it.
    size_t callsInside;
    KIRQL irql;
  } access{&device, &calls, 99, 0};
  BOOLEAN result = KeSynchronizeExecution(
      interrupt,
      [](PVOID raw) -> BOOLEAN {
        auto* a = static_cast<Access*>(raw);
        a->irql = KeGetCurrentIrql();
        a->device->Tick();  // a register write that makes the device interrupt
        a->callsInside = a->calls->size();
        return TRUE;
      },
      &access);
  EXPECT_TRUE(result);
  EXPECT_EQ(access.irql, kDeviceIrql);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  EXPECT_EQ(access.callsInside, 0u) << "the routine ran inside the locked register access";
  ntctl::RunUntilIdle();
  EXPECT_EQ(calls.size(), 1u);
  IoDisconnectInterrupt(interrupt);
}

// Two threads and a simulated interrupt source hammer one interrupt object;
// KeSynchronizeExecution and the service routine must never overlap.
TEST_F(InterruptTest, SynchronizeExecutionAndTheServiceRoutineNeverOverlap) {
  CounterDevice device(108);
  struct Shared {
    CounterDevice* device;
    // fetch_add gives the value before the addition: 0 when the caller is alone, 1 or more when
    // another body is still inside, which counts as an overlap.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    long isrRuns = 0;   // guarded by the interrupt lock
    long syncRuns = 0;  // likewise
  } shared;
  shared.device = &device;
  PKINTERRUPT interrupt = Connect(
      108,
      [](PKINTERRUPT, PVOID raw) -> BOOLEAN {
        auto* s = static_cast<Shared*>(raw);
        if (s->inside.fetch_add(1) != 0) s->overlaps++;
        s->isrRuns++;
        s->device->ReadAcknowledge();
        s->inside--;
        return TRUE;
      },
      &shared);
  constexpr int kRounds = 20'000;
  auto synchronizer = [&] {
    for (int i = 0; i < kRounds; i++) {
      KeSynchronizeExecution(
          interrupt,
          [](PVOID raw) -> BOOLEAN {
            auto* s = static_cast<Shared*>(raw);
            if (s->inside.fetch_add(1) != 0) s->overlaps++;
            s->syncRuns++;
            s->inside--;
            return TRUE;
          },
          &shared);
    }
  };
  std::thread first(synchronizer);
  std::thread second(synchronizer);
  std::thread source([&] {
    // Makes 5,000 ticks. Several can fall before one acknowledge and share a delivery, so the
    // routine's runs are compared with the claimed deliveries and not with the ticks.
    for (int i = 0; i < kRounds / 4; i++) device.Tick();
  });
  first.join();
  second.join();
  source.join();
  // The joins end the raising, but a last delivery may still be under way; the plain counters are
  // read only after it.
  ntctl::RunUntilIdle();
  EXPECT_EQ(shared.overlaps, 0);
  EXPECT_EQ(shared.syncRuns, 2L * kRounds);
  EXPECT_GT(shared.isrRuns, 0);
  EXPECT_EQ(static_cast<std::uint64_t>(shared.isrRuns), device.Claimed());
  IoDisconnectInterrupt(interrupt);
}

// On the real clock, device events that fall due together (the clock ran
// late) leave the interrupt routine its turn between them, as a processor
// serves an interrupt before the device's next octet.
TEST(RealClockInterrupts, EventsDueTogetherLetTheRoutineRunBetweenThem) {
  testsupport::UseRealClock();
  struct Driver {
    CounterDevice device{140};
    // Needed because the test thread reads the vector while the routine may be adding to it.
    std::mutex mutex;
    std::vector<ULONG> seen;
    static BOOLEAN Isr(PKINTERRUPT, PVOID context) {
      auto* self = static_cast<Driver*>(context);
      const ULONG counter = self->device.ReadAcknowledge();
      std::lock_guard guard(self->mutex);
      self->seen.push_back(counter);
      return TRUE;
    }
  } driver;
  PKINTERRUPT interrupt = Connect(140, Driver::Isr, &driver);
  // One event puts five ticks on the clock, all due at once.
  ntctl::ScheduleClockEvent(ntctl::InterruptTime(), [&driver] {
    // A time already past, the same for all five, so no tick has to wait for the clock to advance.
    const std::int64_t past = ntctl::InterruptTime() - 1;
    for (int tick = 0; tick < 5; ++tick) ntctl::ScheduleClockEvent(past, [&driver] { driver.device.Tick(); });
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    {
      std::lock_guard guard(driver.mutex);
      // Looks at the last value and not at the size: if ticks were merged, say into 1, 3, 5, the
      // loop still ends and the comparison below shows the gap.
      if (!driver.seen.empty() && driver.seen.back() == 5) break;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Comes before the mutex is taken: the disconnect waits for a running routine, and that routine
  // may need the mutex, so the reverse order could deadlock.
  IoDisconnectInterrupt(interrupt);
  std::lock_guard guard(driver.mutex);
  EXPECT_EQ(driver.seen, (std::vector<ULONG>{1, 2, 3, 4, 5}));
}

class InterruptDeathTest : public ::testing::Test {
 protected:
  // This style runs the test binary anew for the dying part instead of continuing in a forked copy
  // of a process that may have threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The routine claims each delivery without lowering the line, so a level line would be delivered
// again without end.
TEST_F(InterruptDeathTest, LevelLineThatNeverDropsIsAStorm) {
  EXPECT_DEATH(
      {
        CounterDevice device(120);
        Connect(
            120, [](PKINTERRUPT, PVOID) -> BOOLEAN { return TRUE; }, nullptr);
        device.Tick();
        ntctl::RunUntilIdle();
      },
      "interrupt storm on vector 120");
}

// The interrupt object is passed as its own callback context, which lets the callback ask for the
// lock its caller already holds.
TEST_F(InterruptDeathTest, NestedSynchronizeExecutionStops) {
  EXPECT_DEATH(
      {
        PKINTERRUPT interrupt = Connect(
            121, [](PKINTERRUPT, PVOID) -> BOOLEAN { return FALSE; }, nullptr);
        KeSynchronizeExecution(
            interrupt,
            [](PVOID raw) -> BOOLEAN {
              return KeSynchronizeExecution(
                  static_cast<PKINTERRUPT>(raw), [](PVOID) -> BOOLEAN { return TRUE; }, nullptr);
            },
            interrupt);
      },
      "KeSynchronizeExecution on vector 121 nested in KeSynchronizeExecution");
}

// The event is static so that the routine can reach it without a capture; a lambda with captures
// does not convert to a plain function pointer. KeSetEvent is allowed up to DISPATCH_LEVEL, below
// the routine's level of 7.
TEST_F(InterruptDeathTest, ServiceRoutineSettingAnEventStops) {
  EXPECT_DEATH(
      {
        static KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        CounterDevice device(122);
        Connect(
            122,
            [](PKINTERRUPT, PVOID) -> BOOLEAN {
              KeSetEvent(&event, 0, FALSE);
              return TRUE;
            },
            nullptr);
        device.Tick();
        ntctl::RunUntilIdle();
      },
      "KeSetEvent at IRQL 7");
}

}  // namespace
