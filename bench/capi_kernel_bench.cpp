// The message kernel's hot paths: a stack message posted from a thread and
// delivered by the stack thread, and a timer started and stopped.
#include <benchmark/benchmark.h>

#include "forward_seams.h"
#include "layer_registry.h"
#include "nt/ke.h"
#include "stack_mutex.h"
#include "stack_ring.h"
#include "stack_thread.h"
#include "sync_call.h"
#include "sync_wrappers.h"
#include "timer_service.h"

namespace {

KEVENT delivered;

ULONG_PTR Link(ULONG_PTR, USHORT primitive, USHORT, ULONG_PTR) {
  if (primitive != INSTANCE_CREATE) {
    KeSetEvent(&delivered, 0, FALSE);
  }
  return 0;
}

void KernelUp() {
  StackMutexInit();
  SyncCallInit();
  LayerRegistryInit();
  StackRingInit();
  TimerTableInit();
  forwardSeams = {};
}

void TimerCallback(USHORT, ULONG_PTR) {}

// One post through SyncCall, the kick, and the wait (at most 5 s) until the
// stack thread has delivered it: the round trip of a message from a thread
// to a layer.
void BM_SyncStackPostAndDelivery(benchmark::State& state) {
  KernelUp();
  forwardSeams.l2Entity = Link;
  KeInitializeEvent(&delivered, SynchronizationEvent, FALSE);
  const ULONG_PTR created = LayerCreateInstance(LAYER_CLASS_L2);
  if (!IsLayerInstanceId(created)) {
    state.SkipWithError("no layer-2 instance");
  } else if (!NT_SUCCESS(StackThreadStart())) {
    state.SkipWithError("the stack thread did not start");
  } else {
    const auto id = static_cast<USHORT>(created);
    LARGE_INTEGER timeout;
    timeout.QuadPart = -5 * 10'000'000LL;
    for (auto _ : state) {
      SyncStackPost(id, 1, 2, 3);
      StackThreadKick();
      if (KeWaitForSingleObject(&delivered, Executive, KernelMode, FALSE, &timeout) != STATUS_SUCCESS) {
        state.SkipWithError("the stack thread did not deliver the message within 5 s");
        break;
      }
    }
    if (StackThreadStop() != STATUS_SUCCESS) state.SkipWithError("the stack thread did not stop");
  }
  LayerDestroyAll();
  forwardSeams = {};
}
BENCHMARK(BM_SyncStackPostAndDelivery);

// SyncTimerStart and SyncTimerStop, as a thread-side owner runs them.
void BM_TimerStartStopPair(benchmark::State& state) {
  KernelUp();
  for (auto _ : state) {
    const USHORT id = SyncTimerStart(100, 1, 0, TimerCallback);
    if (id == 0 || SyncTimerStop(id) != 1) {
      state.SkipWithError("the timer did not start and stop");
      break;
    }
  }
}
BENCHMARK(BM_TimerStartStopPair);

}  // namespace

BENCHMARK_MAIN();
