#include "stack_thread.h"

#include <array>

#include "forward_seams.h"
#include "kernel_thread.h"
#include "layer_registry.h"
#include "stack_mutex.h"
#include "stack_ring.h"
#include "trace_error.h"
#include "trace_sprintf.h"

ULONG StackBusyCount;

namespace {

// Its wake event is StackKickEvent.
KernelThread stackThread;
ULONG droppedTraced;

void TraceNewDrops() {
  const ULONG dropped = StackDroppedCount();
  if (dropped == droppedTraced) {
    return;
  }
  std::array<char, 80> line;
  TraceSprintf(CapiDriverFormatProfile, line, "StackPost: stack ring full, %u message(s) dropped",
               dropped - droppedTraced);
  droppedTraced = dropped;
  TraceError(line.data());
}

void ChangeBusyCount(LONG delta) {
  StackMutexAcquire();
  StackBusyCount += delta;
  StackMutexRelease();
}

void StackThread(PVOID) {
  KernelThreadEnter();
  while (!KernelThreadStopping(stackThread)) {
    KernelThreadWaitWake(stackThread, STACK_THREAD_PERIOD_MS);
    ChangeBusyCount(1);
    // Handlers may post while the ring drains; their messages go out in the
    // same pass. The drain holds no lock: the thread is the only reader.
    for (const StackMessage* message = StackRingHead(); message != nullptr; message = StackRingHead()) {
      StackDeliver(message);
      StackRingAdvance();
    }
    ChangeBusyCount(-1);
    // Drops are counted at the interrupt's level and traced here.
    TraceNewDrops();
    StackMutexAcquire();
    if (StackBusyCount == 0 && forwardSeams.applicationPoll != nullptr) {
      forwardSeams.applicationPoll();
    }
    StackMutexRelease();
  }
  KernelThreadExit(stackThread);
}

}  // namespace

void StackThreadKick() {
  if (stackThread.running) {
    KeSetEvent(&stackThread.wakeEvent, 0, FALSE);
  }
}

NTSTATUS StackThreadStart() {
  droppedTraced = 0;
  return KernelThreadStart(stackThread, StackThread);
}

NTSTATUS StackThreadStop() { return KernelThreadStop(stackThread); }
