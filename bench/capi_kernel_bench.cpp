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

// One post through SyncCall, the kick, and the wait until the stack thread
// has delivered it: the round trip of a message from a thread to a layer.
void BM_SyncStackPostAndDelivery(benchmark::State& state) {
  KernelUp();
  forwardSeams.l2Entity = Link;
  KeInitializeEvent(&delivered, SynchronizationEvent, FALSE);
  const auto id = static_cast<USHORT>(LayerCreateInstance(LAYER_CLASS_L2));
  StackThreadStart();
  for (auto _ : state) {
    SyncStackPost(id, 1, 2, 3);
    StackThreadKick();
    KeWaitForSingleObject(&delivered, Executive, KernelMode, FALSE, nullptr);
  }
  StackThreadStop();
  LayerDestroyAll();
  forwardSeams = {};
}
BENCHMARK(BM_SyncStackPostAndDelivery);

// SyncTimerStart and SyncTimerStop, as a thread-side owner runs them.
void BM_TimerStartStopPair(benchmark::State& state) {
  KernelUp();
  for (auto _ : state) {
    const USHORT id = SyncTimerStart(100, 1, 0, TimerCallback);
    benchmark::DoNotOptimize(SyncTimerStop(id));
  }
}
BENCHMARK(BM_TimerStartStopPair);

}  // namespace

BENCHMARK_MAIN();
