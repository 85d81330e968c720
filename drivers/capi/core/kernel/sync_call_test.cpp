/*
 * Checks SyncCall and the wrappers built on it. A table runs each wrapper and its target from the
 * same fresh state and compares the two answers; seam targets are lambdas that fold their
 * arguments into a word and note the interrupt level they ran at. Further tests cover empty seams,
 * a nested call with and without a connected interrupt, and a caller that already holds the stack
 * mutex. The last one runs three threads against an interrupt service and counts overlaps.
 */
#include "sync_call.h"

#include <gtest/gtest.h>

#include <atomic>

#include "block_chain.h"
#include "heap.h"
#include "kernel_test_support.h"
#include "nt/dbg.h"
#include "nt/irql.h"
#include "nt/ob.h"
#include "nt/ps.h"
#include "ntctl/debugger.h"
#include "stack_pool.h"
#include "sync_wrappers.h"

namespace {

// Folds the arguments a target saw into one word, in order, so that a
// wrapper that drops, swaps or cuts an argument changes the answer.
ULONG_PTR AsWord(ULONG_PTR v) { return v; }
// Pointers are folded by address, so the records behind them are not read.
ULONG_PTR AsWord(const void* p) { return reinterpret_cast<ULONG_PTR>(p); }
template <typename... T>
ULONG_PTR Mix(T... values) {
  // Each step multiplies before it adds, which makes the order count: after a first value of 1 the
  // word is 17 * 1'000'003 + 1 = 17'000'052, and the next value is added to a multiple of that.
  // Unsigned arithmetic wraps on overflow, equally for both answers.
  ULONG_PTR h = 17;
  ((h = h * 1'000'003 + AsWord(values)), ...);
  return h;
}

// Written by Seen while a seam target runs, and read by the wrapper test afterwards.
KIRQL targetIrql;
// The answer of targets that return nothing: Seen leaves the folded arguments here.
ULONG_PTR voidMix;

template <typename... T>
ULONG_PTR Seen(T... values) {
  // The level has to be read inside the target, as the interrupt's lock is released again before
  // the wrapper returns.
  targetIrql = KeGetCurrentIrql();
  voidMix = Mix(values...);
  return voidMix;
}

// Made-up addresses that serve as recognisable values; the seam lambdas fold them and never follow
// them.
auto* const kController = reinterpret_cast<AdapterRecord*>(0xADA0);
auto* const kConnection = reinterpret_cast<NcciRecord*>(0xCC00);
constexpr USHORT kTableSize = 4;
BufferDescriptor table[kTableSize];

// Descriptors 0 and 2 taken by the connection, 1 by another.
BufferDescriptor* HalfTakenTable() {
  // The table is shared by all cases, so it is cleared and rebuilt on each call; descriptor 3
  // stays free.
  for (BufferDescriptor& d : table) d = {};
  table[0] = {BUFFER_IN_USE, kConnection, nullptr, 0, 0, nullptr, 0, 0, 0, 0};
  table[1] = {BUFFER_IN_USE, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, 0};
  table[2] = table[0];
  return table;
}

// The buffer frees return nothing, so the flags of all four descriptors are their answer. A free
// that hits the wrong descriptor changes the fold.
ULONG_PTR TableFlags() { return Mix(table[0].flags, table[1].flags, table[2].flags, table[3].flags); }
auto* const kLayer1 = reinterpret_cast<PVOID>(0x1100);

// Fills the seams that the wrappers reach. Lambdas with a result cut the folded word to their
// return type, and the wrapped and direct calls get the same cut.
void FillSeams() {
  forwardSeams.isacWrite = [](USHORT p, USHORT r, UCHAR v, AdapterRecord* c) { Seen(p, r, v, c); };
  forwardSeams.isacRead = [](USHORT p, USHORT r, AdapterRecord* c) { return static_cast<UCHAR>(Seen(p, r, c)); };
  forwardSeams.hscxWrite = [](USHORT p, USHORT r, USHORT v, AdapterRecord* c) { Seen(p, r, v, c); };
  forwardSeams.hscxRead = [](USHORT p, USHORT r, AdapterRecord* c) { return static_cast<UCHAR>(Seen(p, r, c)); };
  forwardSeams.boardWrite = [](USHORT r, UCHAR v, AdapterRecord* c) { Seen(r, v, c); };
  forwardSeams.boardRead = [](USHORT r, AdapterRecord* c) { return static_cast<UCHAR>(Seen(r, c)); };
  forwardSeams.l1ChipSetup = [](PVOID l1, ULONG v) { return static_cast<USHORT>(Seen(l1, v)); };
  forwardSeams.l1ChipQuiet = [](AdapterRecord* c) { Seen(c); };
  forwardSeams.hscxInitChip = [](AdapterRecord* c) { Seen(c); };
  forwardSeams.softFramingEntity = [](NcciRecord* c, USHORT p, ULONG_PTR d) { Seen(c, p, d); };
}

// Gives the timer cases a callback to hand over; it does nothing if it runs.
void Tick(USHORT, ULONG_PTR) {}

// Folds the four fields of the message at the head of the ring, or gives 0 for an empty ring, so a
// post that never arrived differs from one that did.
ULONG_PTR RingHead() {
  const StackMessage* m = StackRingHead();
  return m == nullptr ? 0 : Mix(m->instanceId, m->primitive, m->parameter, m->data);
}

// Reads the tag of the block's header, which the free cases use as the visible effect of a free.
ULONG_PTR TagOf(void* memory) { return SubBlockOf(memory)->tag; }

struct WrapperCase {
  const char* name;
  bool seam;  // the target is a seam, which records where it ran
  // Both are captureless lambdas, which convert to plain function pointers. Where the target
  // returns nothing, a comma expression runs the call first and then yields the observed effect.
  ULONG_PTR (*wrapped)();
  ULONG_PTR (*direct)();
};

// Each case runs on fresh memory, timers and ring; the wrapped and direct
// answers must be equal. Void targets answer with what they changed.
const WrapperCase kWrapperCases[] = {
    {"SyncStackPost", false, [] { return SyncStackPost(0x0201, 3, 4, 5), RingHead(); },
     [] { return StackPost(0x0201, 3, 4, 5), RingHead(); }},
    {"SyncTimerStart", false, [] { return ULONG_PTR{SyncTimerStart(100, 7, 0x99, Tick)}; },
     [] { return ULONG_PTR{TimerStart(100, 7, 0x99, Tick)}; }},
    {"SyncTimerStop", false, [] { return Mix(SyncTimerStop(TimerStart(100, 7, 0, Tick)), SyncTimerStop(0x0707)); },
     [] { return Mix(TimerStop(TimerStart(100, 7, 0, Tick)), TimerStop(0x0707)); }},
    {"SyncTimerRestart", false,
     [] { return Mix(SyncTimerRestart(TimerStart(100, 7, 0, Tick)), SyncTimerRestart(0x0707)); },
     [] { return Mix(TimerRestart(TimerStart(100, 7, 0, Tick)), TimerRestart(0x0707)); }},
    {"SyncPoolAlloc", false, [] { return Mix(SyncPoolAlloc(40), SyncPoolAlloc(1'000'000)); },
     [] { return Mix(PoolAlloc(40), PoolAlloc(1'000'000)); }},
    {"SyncPoolFree", false, [] {
       // Allocated directly in both halves, so that the free is the only call that differs.
       void* p = PoolAlloc(40);
       return SyncPoolFree(p), TagOf(p);
     },
     [] {
       void* p = PoolAlloc(40);
       return PoolFree(p), TagOf(p);
     }},
    {"SyncHeapAlloc", false, [] { return Mix(SyncHeapAlloc(GeneralHeap(), 40), SyncHeapAlloc(GeneralHeap(), 0)); },
     [] { return Mix(HeapAlloc(GeneralHeap(), 40), HeapAlloc(GeneralHeap(), 0)); }},
    {"SyncHeapFree", false, [] {
       void* p = HeapAlloc(GeneralHeap(), 40);
       return SyncHeapFree(p), TagOf(p);
     },
     [] {
       void* p = HeapAlloc(GeneralHeap(), 40);
       return HeapFree(p), TagOf(p);
     }},
    {"SyncRegWrite", true, [] { return SyncRegWrite(0x300, 0x21, 0x5A, kController), voidMix; },
     [] { return forwardSeams.isacWrite(0x300, 0x21, 0x5A, kController), voidMix; }},
    {"SyncRegRead", true, [] { return ULONG_PTR{SyncRegRead(0x300, 0x21, kController)}; },
     [] { return ULONG_PTR{forwardSeams.isacRead(0x300, 0x21, kController)}; }},
    {"SyncHscxWrite", true, [] { return SyncHscxWrite(0x340, 0x24, 0x1234, kController), voidMix; },
     [] { return forwardSeams.hscxWrite(0x340, 0x24, 0x1234, kController), voidMix; }},
    {"SyncHscxRead", true, [] { return ULONG_PTR{SyncHscxRead(0x340, 0x24, kController)}; },
     [] { return ULONG_PTR{forwardSeams.hscxRead(0x340, 0x24, kController)}; }},
    {"SyncBoardWrite", true, [] { return SyncBoardWrite(0xFFFF, 0x03, 0x81, kController), voidMix; },
     [] { return forwardSeams.boardWrite(0x03, 0x81, kController), voidMix; }},
    {"SyncBoardRead", true, [] { return ULONG_PTR{SyncBoardRead(0xFFFF, 0x03, kController)}; },
     [] { return ULONG_PTR{forwardSeams.boardRead(0x03, kController)}; }},
    {"SyncL1ChipSetup", true, [] { return ULONG_PTR{SyncL1ChipSetup(kLayer1, 9)}; },
     [] { return ULONG_PTR{forwardSeams.l1ChipSetup(kLayer1, 9)}; }},
    {"SyncL1ChipQuiet", true, [] { return SyncL1ChipQuiet(kController), voidMix; },
     [] { return forwardSeams.l1ChipQuiet(kController), voidMix; }},
    {"SyncHscxInitChip", true, [] { return SyncHscxInitChip(kController), voidMix; },
     [] { return forwardSeams.hscxInitChip(kController), voidMix; }},
    {"SyncBufferAlloc", false, [] { return AsWord(SyncBufferAlloc(kConnection, HalfTakenTable(), kTableSize)); },
     [] { return AsWord(BufferAlloc(kConnection, HalfTakenTable(), kTableSize)); }},
    {"SyncBufferFree", false, [] { return SyncBufferFree(&HalfTakenTable()[0]), TableFlags(); },
     [] { return BufferFree(&HalfTakenTable()[0]), TableFlags(); }},
    {"SyncBufferFreeOwner", false,
     [] { return SyncBufferFreeOwner(kConnection, HalfTakenTable(), kTableSize), TableFlags(); },
     [] { return BufferFreeOwner(kConnection, HalfTakenTable(), kTableSize), TableFlags(); }},
    {"SyncSoftFramingEntity", true, [] { return SyncSoftFramingEntity(kConnection, 0x8002, 0xDA7A), voidMix; },
     [] { return forwardSeams.softFramingEntity(kConnection, 0x8002, 0xDA7A), voidMix; }},
};

// Puts both halves of a case at the same start; otherwise an allocation or timer start in the
// first half could change the address or id that the second gets. Resetting targetIrql also makes
// a seam that never ran fail the level check.
void FreshState() {
  PoolInit();
  GeneralHeapInit();
  TimerTableInit();
  StackRingInit();
  voidMix = 0;
  targetIrql = PASSIVE_LEVEL;
}

class SyncCallTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMessageKernel(); }
  void TearDown() override {
    // Seams and debugger state are global and outlive the test object. The empty-seam tests depend
    // on finding the seams null again.
    forwardSeams = {};
    ntctl::SetDebuggerAttached(false);
    ntctl::ClearDebuggerCapture();
  }
};

TEST_F(SyncCallTest, EachWrapperReturnsWhatItsTargetReturnsAndRunsItUnderTheInterruptLock) {
  // Must come before the loop: a wrapper with a result stops the machine on an empty seam.
  FillSeams();
  // Connects an interrupt for the length of the test, so that SyncCall has a lock to take and the
  // level rises above DISPATCH_LEVEL.
  InterruptSource source(0x53, [] {});
  for (const WrapperCase& c : kWrapperCases) {
    FreshState();
    const ULONG_PTR wrapped = c.wrapped();
    // Saved at once, because the next FreshState and the direct call both overwrite targetIrql.
    const KIRQL wrappedIrql = targetIrql;
    FreshState();
    const ULONG_PTR direct = c.direct();
    EXPECT_EQ(wrapped, direct) << c.name;
    if (c.seam) {
      EXPECT_GT(wrappedIrql, DISPATCH_LEVEL) << c.name << ": the target ran outside the interrupt's lock";
    }
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL) << c.name;
  }
}

TEST_F(SyncCallTest, WrappersWithoutResultSkipAnEmptySeam) {
  voidMix = 0;
  SyncRegWrite(1, 2, 3, kController);
  SyncHscxWrite(1, 2, 3, kController);
  SyncBoardWrite(1, 2, 3, kController);
  SyncL1ChipQuiet(kController);
  SyncHscxInitChip(kController);
  SyncSoftFramingEntity(kConnection, 1, 2);
  EXPECT_EQ(voidMix, 0u);
  // SyncRun returns before it enters SyncCall when the target is null, so the re-entry table is
  // not involved.
  EXPECT_EQ(SyncCallNestedCount(), 0u);
}

using SyncCallDeathTest = SyncCallTest;

// SyncRun has no value to return for an empty seam, so it stops with the wrapper's name, which the
// expected text checks.
TEST_F(SyncCallDeathTest, WrappersWithAResultStopOnAnEmptySeamRatherThanMakeOneUp) {
  EXPECT_DEATH(SyncRegRead(0x300, 0x21, kController), "SyncRegRead: its target is not in the driver yet");
}

std::atomic<ULONG> innerRuns;

BOOLEAN Inner(PVOID) {
  ++innerRuns;
  return TRUE;
}

// Runs inside the outer SyncCall, whose table entry already names this thread when the inner call
// scans.
BOOLEAN Nesting(PVOID) {
  SyncCall(Inner, nullptr);
  return TRUE;
}

TEST_F(SyncCallTest, NestedCallIsCaughtByTheReentryTable) {
  // With a debugger attached the breakpoint is captured and returns, so the test can look at the
  // count and the output.
  ntctl::SetDebuggerAttached(true);
  ntctl::ClearDebuggerCapture();
  innerRuns = 0;
  // No interrupt connected: the nested call can go on after the report.
  SyncCall(Nesting, nullptr);
  // The outer call scans an empty table and reports nothing; the inner one finds the outer's entry
  // and reports once.
  EXPECT_EQ(SyncCallNestedCount(), 1u);
  EXPECT_EQ(ntctl::BreakpointCount(), 1u);
  EXPECT_NE(ntctl::DebuggerOutput().find("SyncCall: nested call"), std::string::npos) << ntctl::DebuggerOutput();
  EXPECT_EQ(innerRuns.load(), 1u);
  SyncCall(Inner, nullptr);
  EXPECT_EQ(SyncCallNestedCount(), 1u) << "the nesting thread's entry was freed";
}

// Here an interrupt is connected and no debugger is attached. The breakpoint must end the process
// before the inner call tries for the lock its own thread holds. EXPECT_DEATH runs the statement
// in a child process, so the entry left behind there does not reach later tests.
TEST_F(SyncCallDeathTest, NestedCallUnderTheInterruptLockStopsBeforeItSpins) {
  InterruptSource source(0x54, [] {});
  EXPECT_DEATH(SyncCall(Nesting, nullptr), "DbgBreakPoint with no kernel debugger attached");
}

// SyncCall takes the mutex a second time on the same thread. That is no nesting: the table names
// threads inside SyncCall, not holders of the mutex.
TEST_F(SyncCallTest, WrapperRunsNormallyWhileTheThreadHoldsTheStackMutex) {
  StackMutexAcquire();
  EXPECT_EQ(SyncTimerStart(100, 4, 0, Tick), 4);
  StackMutexRelease();
  EXPECT_EQ(SyncCallNestedCount(), 0u);
}

// The stress run: threads in SyncCall and the interrupt service must never
// be inside at the same time.
std::atomic<bool> inIsr;
std::atomic<bool> inSync;
std::atomic<ULONG> overlaps;
std::atomic<ULONG> isrRuns;
std::atomic<ULONG> syncRuns;
constexpr ULONG kCallsPerThread = 3000;

// Keeps each side inside for a while, so that a failed exclusion has a window to show in. The
// empty asm is a compiler barrier that keeps the loop from being removed.
void Linger() {
  for (int i = 0; i < 200; ++i) {
    asm volatile("" ::: "memory");
  }
}

void IsrWork() {
  inIsr = true;
  // Each side raises its own flag before it reads the other's. With sequentially consistent
  // atomics, two sides inside together cannot both miss each other, so at least one adds 1.
  overlaps += inSync.load();
  Linger();
  ++isrRuns;
  inIsr = false;
}

BOOLEAN SyncWork(PVOID) {
  inSync = true;
  overlaps += inIsr.load();
  Linger();
  ++syncRuns;
  inSync = false;
  return TRUE;
}

void Caller(PVOID context) {
  for (ULONG i = 0; i < kCallsPerThread; ++i) {
    SyncCall(SyncWork, nullptr);
  }
  // Signalled after the last call, so a set event means that this thread's 3000 calls are done.
  KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
}

TEST_F(SyncCallTest, NeverOverlapsTheInterruptServiceUnderStress) {
  ntctl::ClockSettings real;
  ntctl::ConfigureClock(real);
  inIsr = inSync = false;
  overlaps = isrRuns = syncRuns = 0;
  InterruptSource source(0x55, IsrWork);
  KEVENT done[3];
  PVOID objects[3];
  for (int i = 0; i < 3; ++i) {
    // A notification event stays set, so a caller that finishes before the wait below begins is
    // still counted.
    KeInitializeEvent(&done[i], NotificationEvent, FALSE);
    objects[i] = &done[i];
    HANDLE thread;
    ASSERT_EQ(PsCreateSystemThread(&thread, 0, nullptr, nullptr, nullptr, Caller, &done[i]), STATUS_SUCCESS);
    // Closing the handle does not end the thread; its completion is reported by the event.
    ZwClose(thread);
  }
  // Raising an asserted line changes nothing; each service lowers it. The
  // callers may all be done before the delivery thread first runs, so the
  // raising goes on until the service has run too.
  for (ULONG i = 0; (syncRuns.load() < 3 * kCallsPerThread || isrRuns.load() == 0) && i < 10'000'000; ++i) {
    // The cap on the loop lets a stuck run reach the bounded wait below and fail there instead of
    // raising for ever.
    source.Raise();
  }
  // A negative time is relative to now, here thirty clock seconds.
  LARGE_INTEGER bound{.QuadPart = -30 * ntctl::kClockSecond};
  ASSERT_EQ(KeWaitForMultipleObjects(3, objects, WaitAll, Executive, KernelMode, FALSE, &bound, nullptr),
            STATUS_SUCCESS);
  // Three threads with 3000 calls each make 9000.
  EXPECT_EQ(syncRuns.load(), 3 * kCallsPerThread);
  EXPECT_GT(isrRuns.load(), 0u);
  EXPECT_EQ(overlaps.load(), 0u) << "of " << isrRuns.load() << " services and " << syncRuns.load() << " calls";
  EXPECT_EQ(SyncCallNestedCount(), 0u);
}

}  // namespace
