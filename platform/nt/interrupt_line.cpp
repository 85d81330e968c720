// Interrupt lines and the interrupt-delivery thread.
#include "ntctl/interrupt_line.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "dispatcher.h"
#include "interrupt_delivery.h"
#include "ntctl/fatal.h"

namespace {

// Deliveries without the line dropping (level), or passes with a claim
// (latched), after which the line is taken to be stuck.
constexpr ULONG kStormLimit = 10'000;

}  // namespace

struct ntctl::InterruptLine::State {
  ULONG vector;
  // Under the dispatcher lock. The line is asserted while any source is in
  // `asserting`; source 0 is the line's own Raise and Lower.
  std::set<ULONG> asserting;
  ULONG nextSource = 1;
  bool edgePending = false;
  bool queued = false;
  ULONG deliveriesSinceLow = 0;
  std::atomic<std::uint64_t> claimed{0};
  std::atomic<std::uint64_t> unclaimed{0};
  // Under the dispatcher lock. While a delivery runs the routines, the list
  // stays put: a connect or disconnect waits in the dispatcher for its end,
  // so a routine is never called after its disconnect has returned.
  bool delivering = false;
  std::vector<KiThreadState*> waitingForDelivery;
  std::vector<PKINTERRUPT> connected;
};

namespace {

using LineState = ntctl::InterruptLine::State;

struct Lines {
  std::mutex lock;
  std::map<ULONG, ntctl::InterruptLine*> byVector;
  // Under the dispatcher lock.
  std::deque<LineState*> pending;
  bool delivering = false;
  std::vector<KiThreadState*> waitingForQuiet;
  KiThreadState* thread = nullptr;
};

Lines& L() {
  static Lines* lines = new Lines;
  return *lines;
}

thread_local bool onDeliveryThread = false;

void DeliveryThreadMain();

void QueueLocked(LineState* line) {
  if (line->queued) return;
  line->queued = true;
  L().pending.push_back(line);
  if (L().thread == nullptr) L().thread = KiStartServiceThreadLocked("interrupt delivery thread", DeliveryThreadMain);
  KiReadyThread(L().thread);
}

// One pass over the routines in connect order; stops at the first claim
// when `untilClaim`.
bool Pass(const std::vector<PKINTERRUPT>& routines, bool untilClaim) {
  bool claimed = false;
  for (PKINTERRUPT interrupt : routines) {
    if (KiRunUnderInterruptLock(interrupt, interrupt->ServiceRoutine, interrupt->ServiceContext,
                                "the interrupt service routine")) {
      claimed = true;
      if (untilClaim) break;
    }
  }
  return claimed;
}

// Lock held; the current thread's state was taken before the lock.
void WaitForDeliveryLocked(LineState& line, KiThreadState* self, KiLockGuard& lock) {
  while (line.delivering) {
    line.waitingForDelivery.push_back(self);
    KiBlockThread(self, lock);
  }
}

void EndDeliveryLocked(LineState& line) {
  line.delivering = false;
  for (KiThreadState* waiter : line.waitingForDelivery) KiReadyThread(waiter);
  line.waitingForDelivery.clear();
}

// Runs the routines for one delivery; false when it claimed nothing.
bool RunRoutines(LineState& line, KINTERRUPT_MODE mode) {
  if (mode == LevelSensitive) return Pass(line.connected, true);
  // One routine alone is called once per edge; a chain is run again until a
  // pass finds no claim, so that an edge raised during the pass is not lost.
  if (line.connected.size() == 1) return Pass(line.connected, false);
  bool claimedAny = false;
  for (ULONG passes = 1; Pass(line.connected, false); passes++) {
    claimedAny = true;
    NT_ASSERT_MSG(passes < kStormLimit, "interrupt storm on vector %u: %u passes with a claim for one edge",
                  line.vector, passes);
  }
  return claimedAny;
}

void Deliver(LineState& line) {
  KINTERRUPT_MODE mode;
  {
    KiLockGuard lock(KiDispatcherLock());
    const bool edge = line.edgePending;
    line.edgePending = false;
    // With nothing connected the request is lost; a connect while the line
    // is asserted serves it.
    if (line.connected.empty()) return;
    mode = line.connected.front()->Mode;
    // A level line is served while it is asserted; a latched one once per
    // edge, and edges that come before the delivery starts are served by it,
    // as the controller's latch holds one request.
    if (mode == LevelSensitive ? line.asserting.empty() : !edge) return;
    line.delivering = true;
  }
  (RunRoutines(line, mode) ? line.claimed : line.unclaimed)++;
  KiLockGuard lock(KiDispatcherLock());
  EndDeliveryLocked(line);
  if (mode != LevelSensitive || line.asserting.empty()) return;
  NT_ASSERT_MSG(++line.deliveriesSinceLow < kStormLimit,
                "interrupt storm on vector %u: %u deliveries without the level line dropping", line.vector,
                line.deliveriesSinceLow);
  QueueLocked(&line);
}

void DeliveryThreadMain() {
  onDeliveryThread = true;
  KiLockGuard lock(KiDispatcherLock());
  KiThreadState* self = L().thread;
  for (;;) {
    while (L().pending.empty()) KiBlockThread(self, lock);
    LineState* line = L().pending.front();
    L().pending.pop_front();
    line->queued = false;
    L().delivering = true;
    lock.unlock();
    Deliver(*line);
    lock.lock();
    L().delivering = false;
    if (!L().pending.empty()) continue;
    for (KiThreadState* waiter : L().waitingForQuiet) KiReadyThread(waiter);
    L().waitingForQuiet.clear();
  }
}

}  // namespace

void KiWaitForInterruptsLocked(KiThreadState* self, KiLockGuard& lock) {
  while (L().delivering || !L().pending.empty()) {
    L().waitingForQuiet.push_back(self);
    KiBlockThread(self, lock);
  }
}

NTSTATUS KiConnectToLine(PKINTERRUPT interrupt) {
  LineState& line = ntctl::GetInterruptLine(interrupt->Vector).GetState();
  KiThreadState* self = KiCurrentThreadState();
  KiLockGuard lock(KiDispatcherLock());
  WaitForDeliveryLocked(line, self, lock);
  for (PKINTERRUPT other : line.connected) {
    if (!other->ShareVector || !interrupt->ShareVector || other->Mode != interrupt->Mode) {
      return STATUS_INVALID_PARAMETER;
    }
  }
  line.connected.push_back(interrupt);
  interrupt->Connected = TRUE;
  if (!line.asserting.empty()) {
    line.edgePending = true;
    QueueLocked(&line);
  }
  return STATUS_SUCCESS;
}

void KiDisconnectFromLine(PKINTERRUPT interrupt) {
  NT_ASSERT_MSG(!onDeliveryThread, "IoDisconnectInterrupt of vector %u from an interrupt service routine",
                interrupt->Vector);
  LineState& line = ntctl::GetInterruptLine(interrupt->Vector).GetState();
  KiThreadState* self = KiCurrentThreadState();
  KiLockGuard lock(KiDispatcherLock());
  WaitForDeliveryLocked(line, self, lock);
  line.connected.erase(std::find(line.connected.begin(), line.connected.end(), interrupt));
  interrupt->Connected = FALSE;
}

namespace ntctl {

InterruptLine::InterruptLine(ULONG vector) : vector_(vector), state_(new State) { state_->vector = vector; }

void InterruptLine::Raise() { Assert(0, true); }

void InterruptLine::Lower() { Assert(0, false); }

ULONG InterruptLine::NewSource() {
  KiLockGuard lock(KiDispatcherLock());
  return state_->nextSource++;
}

void InterruptLine::Assert(ULONG source, bool asserted) {
  KiLockGuard lock(KiDispatcherLock());
  if (!asserted) {
    state_->asserting.erase(source);
    if (state_->asserting.empty()) state_->deliveriesSinceLow = 0;
    return;
  }
  // A rising edge only when the line was low before.
  if (state_->asserting.empty()) state_->edgePending = true;
  state_->asserting.insert(source);
  QueueLocked(state_);
}

InterruptSource::InterruptSource(InterruptLine& line) : line_(line), id_(line.NewSource()) {}

InterruptSource::~InterruptSource() { Lower(); }

bool InterruptLine::IsAsserted() const {
  KiLockGuard lock(KiDispatcherLock());
  return !state_->asserting.empty();
}

std::uint64_t InterruptLine::ClaimedDeliveries() const { return state_->claimed.load(); }

std::uint64_t InterruptLine::UnclaimedDeliveries() const { return state_->unclaimed.load(); }

InterruptLine& GetInterruptLine(ULONG vector) {
  std::lock_guard<std::mutex> guard(L().lock);
  auto found = L().byVector.find(vector);
  if (found == L().byVector.end()) found = L().byVector.emplace(vector, new InterruptLine(vector)).first;
  return *found->second;
}

}  // namespace ntctl
