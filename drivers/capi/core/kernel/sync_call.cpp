#include "sync_call.h"

#include <atomic>

#include "interrupt_exclusion.h"
#include "nt/dbg.h"
#include "nt/ps.h"
#include "stack_mutex.h"

namespace {

// Threads inside SyncCall. Entries are taken and freed holding the stack
// mutex; an entry that names a thread is only ever written by that thread,
// so a thread finds its own entry without the mutex.
struct ReentryEntry {
  std::atomic<ULONG> inUse;
  std::atomic<PETHREAD> thread;
};

ReentryEntry reentryTable[SYNC_REENTRY_SLOTS];
std::atomic<ULONG> nestedCount;

void ReportNesting(PETHREAD thread) {
  nestedCount.fetch_add(1, std::memory_order_relaxed);
  DbgPrint("SyncCall: nested call on thread %p; the interrupt lock would spin for ever\n",
           static_cast<void*>(thread));
  DbgBreakPoint();
}

void Free(ReentryEntry& entry) {
  entry.thread.store(nullptr);
  entry.inUse.store(0);
}

}  // namespace

void SyncCallInit() {
  for (ReentryEntry& entry : reentryTable) {
    Free(entry);
  }
  nestedCount.store(0);
}

void SyncCall(PKSYNCHRONIZE_ROUTINE routine, PVOID context) {
  // The scan comes before the wait for the mutex: a nested call runs at the
  // interrupt's level, where that wait is itself a fault, and the report
  // must come first.
  PETHREAD self = PsGetCurrentThread();
  for (const ReentryEntry& entry : reentryTable) {
    if (entry.inUse.load() != 0 && entry.thread.load() == self) {
      ReportNesting(self);
      break;
    }
  }
  StackMutexAcquire();
  ReentryEntry* taken = nullptr;
  for (ReentryEntry& entry : reentryTable) {
    if (entry.inUse.load() == 0) {
      entry.thread.store(self);
      entry.inUse.store(1);
      taken = &entry;
      break;
    }
  }
  RunExcludingInterrupt(routine, context);
  if (taken != nullptr) {
    Free(*taken);
  }
  StackMutexRelease();
}

ULONG SyncCallNestedCount() { return nestedCount.load(std::memory_order_relaxed); }
