#include "system_init.h"

#include "entity_worker.h"
#include "forward_seams.h"
#include "heap.h"
#include "layer_registry.h"
#include "stack_pool.h"
#include "stack_thread.h"
#include "sync_wrappers.h"
#include "timer_thread.h"
#include "trace_error.h"

namespace {

constexpr ULONG kStepLogSize = 32;

SystemStepRecord stepLog[kStepLogSize];
ULONG stepCount;

void Record(SystemStep step, StepOutcome outcome) {
  if (stepCount < kStepLogSize) {
    stepLog[stepCount++] = {step, outcome};
  }
}

StepOutcome OutcomeOf(bool done) { return done ? StepOutcome::Done : StepOutcome::Failed; }

// A step whose code comes with a later part of the driver.
template <typename... A>
void RunSeam(SystemStep step, void (*seam)(A...), A... args) {
  if (seam == nullptr) {
    Record(step, StepOutcome::SeamEmpty);
    return;
  }
  seam(args...);
  Record(step, StepOutcome::Done);
}

void SetUpLayer1Chip(AdapterRecord* controller) {
  // No layer-1 instance while the D-channel stack is not in the driver.
  PVOID layer1 = forwardSeams.layer1Context != nullptr ? forwardSeams.layer1Context(controller) : nullptr;
  if (layer1 == nullptr || forwardSeams.l1ChipSetup == nullptr) {
    Record(SystemStep::L1ChipSetup, StepOutcome::SeamEmpty);
    return;
  }
  SyncL1ChipSetup(layer1, 0);
  Record(SystemStep::L1ChipSetup, StepOutcome::Done);
}

}  // namespace

void SystemInit(AdapterRecord* controller) {
  stepCount = 0;
  // First of all, so that every later step can trace.
  if (forwardSeams.traceRegister == nullptr) {
    Record(SystemStep::TraceRegister, StepOutcome::SeamEmpty);
  } else {
    Record(SystemStep::TraceRegister, OutcomeOf(forwardSeams.traceRegister() == 0));
  }
  PoolInit();
  Record(SystemStep::PoolInit, StepOutcome::Done);
  EntityWorkersInit();
  GeneralHeapInit();
  Record(SystemStep::GeneralHeapInit, StepOutcome::Done);
  RunSeam(SystemStep::AppTableInit, forwardSeams.appTableInit);
  RunSeam(SystemStep::InitAdapterState, forwardSeams.initAdapterState, controller);
  RunSeam(SystemStep::InitBchCallbacks, forwardSeams.initBchCallbacks, controller);
  RunSeam(SystemStep::X25InitDefaults, forwardSeams.x25InitDefaults);
  // Its set-up messages wait in the ring for the stack thread's first pass.
  RunSeam(SystemStep::CreateDChannelStack, forwardSeams.createDChannelStack, controller);
  Record(SystemStep::StackThreadStart, OutcomeOf(NT_SUCCESS(StackThreadStart())));
  Record(SystemStep::TimerThreadStart, OutcomeOf(NT_SUCCESS(TimerThreadStart())));
  SetUpLayer1Chip(controller);
}

ULONG SystemExit(AdapterRecord*) {
  const bool stackStopped = StackThreadStop() == STATUS_SUCCESS;
  Record(SystemStep::StackThreadStop, OutcomeOf(stackStopped));
  if (!stackStopped) {
    TraceError("SystemExit: stack thread still running after 1 s; layer instances and their memory kept");
  }
  const bool timerStopped = TimerThreadStop() == STATUS_SUCCESS;
  Record(SystemStep::TimerThreadStop, OutcomeOf(timerStopped));
  if (!timerStopped) {
    TraceError("SystemExit: timer thread still running after 1 s; layer instances and their memory kept");
  }
  // The workers deliver to the connections, whose entities reach the same
  // records and memory.
  const bool workersStopped = EntityStopAllWorkers();
  Record(SystemStep::WorkersStop, OutcomeOf(workersStopped));
  if (!workersStopped) {
    TraceError("SystemExit: a connection worker still running after 1 s; layer instances and their memory kept");
  }
  // Both threads reach the instances' contexts: the stack thread delivers to
  // them, the timers' callbacks are handed the layers' records.
  ULONG result = 0;
  if (stackStopped && timerStopped && workersStopped) {
    result = static_cast<ULONG>(StackSend(0, LAYER_DESTROY_ALL, 0, 0));
    Record(SystemStep::LayerDestroyAll, StepOutcome::Done);
  } else {
    Record(SystemStep::LayerDestroyAll, StepOutcome::Kept);
  }
  if (forwardSeams.traceDeregister == nullptr) {
    Record(SystemStep::TraceDeregister, StepOutcome::SeamEmpty);
  } else {
    forwardSeams.traceDeregister();
    Record(SystemStep::TraceDeregister, StepOutcome::Done);
  }
  return result;
}

std::span<const SystemStepRecord> SystemStepLog() { return {stepLog, stepCount}; }
