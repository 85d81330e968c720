// The CAPI-layer lock: one kernel mutex that serialises every put's
// dispatch with the up-calls that change application, PLCI, NCCI and
// DATA_B3 slot records, so a record is never worked on by two threads.
//
// Lock order of the whole driver, outermost first:
//   CapiLayerLock -> a connection's mutex -> StackMutex -> the interrupt's lock.
// A thread takes a lock only while it holds none that comes after it. An
// entity that runs holding its connection's mutex never takes the
// CAPI-layer lock: it posts its event to the stack thread instead, which
// holds no lock while it drains. The mutex admits its holder again, so a
// handler may call what takes it.
#pragma once

#include "nt/ke.h"

extern KMUTEX CapiLayerLock;

void CapiLayerLockInit();
void CapiLayerLockAcquire();
void CapiLayerLockRelease();

// Holds the lock for the scope.
class CapiLayerLockScope {
 public:
  CapiLayerLockScope() { CapiLayerLockAcquire(); }
  ~CapiLayerLockScope() { CapiLayerLockRelease(); }
  CapiLayerLockScope(const CapiLayerLockScope&) = delete;
  CapiLayerLockScope& operator=(const CapiLayerLockScope&) = delete;
};
