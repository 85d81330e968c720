// Bringing the message kernel and the D-channel stack up once the
// controller's hardware and configuration are in place, and taking them
// down at unload. Each step is recorded with its outcome, for the trace
// and the tests.
#pragma once

#include <span>

#include "ntdef.h"

struct AdapterRecord;

enum class SystemStep : UCHAR {
  TraceRegister,
  PoolInit,
  GeneralHeapInit,
  AppTableInit,
  InitAdapterState,
  InitBchCallbacks,
  X25InitDefaults,
  CreateDChannelStack,
  StackThreadStart,
  TimerThreadStart,
  L1ChipSetup,
  StackThreadStop,
  TimerThreadStop,
  WorkersStop,
  LayerDestroyAll,
  TraceDeregister,
};

enum class StepOutcome : UCHAR {
  Done,
  SeamEmpty,  // its code is not in the driver yet; skipped
  Failed,     // a refused registration, a thread not created or not stopped
  Kept,       // not done because a thread that uses it may still run
};

struct SystemStepRecord {
  SystemStep step;
  StepOutcome outcome;
  bool operator==(const SystemStepRecord&) const = default;
};

// Every step runs, whatever the outcome of those before it.
void SystemInit(AdapterRecord* controller);

// Stops both threads and every connection worker (each waited for at most
// 1 s), then destroys every
// layer instance, giving their contexts back to the stack pool, and last
// deregisters the trace so that the exit itself can still be traced. When a
// thread has not stopped the instances and their memory are kept rather
// than freed under it, and the trace says so. The result of
// LAYER_DESTROY_ALL (0).
ULONG SystemExit(AdapterRecord* controller);

// The steps since the last SystemInit, in the order they ran.
std::span<const SystemStepRecord> SystemStepLog();
