// The message kernel as a freshly loaded driver has it, on a virtual clock,
// with every seam empty; and a simulated interrupt source whose service
// routine runs a test's work at the interrupt's level.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "entity_dispatch.h"
#include "entity_worker.h"
#include "forward_seams.h"
#include "interrupt_exclusion.h"
#include "layer_registry.h"
#include "nt/interrupt.h"
#include "ntctl/interrupt_line.h"
#include "stack_mutex.h"
#include "stack_ring.h"
#include "sync_call.h"
#include "timer_service.h"
#include "timer_test_clock.h"

inline void ResetMessageKernel() {
  StartVirtualClockAtMs(1'000'000);
  StackMutexInit();
  SyncCallInit();
  LayerRegistryInit();
  StackRingInit();
  TimerTableInit();
  EntityWorkersInit();
  EntityUninstallAll();
  forwardSeams = {};
  LayerClassInstallL1(nullptr);
  SetStackInterrupt(nullptr);
}

// A pointer as one word of a trace list.
inline ULONG_PTR Word(const void* address) { return reinterpret_cast<ULONG_PTR>(address); }

// Lines written through the trace seam, with their class masks.
struct TraceCapture {
  struct Line {
    ULONG mask;
    std::string text;
  };
  static inline std::mutex lock;
  static inline std::vector<Line> lines;

  static void Attach() {
    std::lock_guard guard(lock);
    lines.clear();
    forwardSeams.traceWrite = [](ULONG mask, const char* text) {
      std::lock_guard guard(lock);
      lines.push_back({mask, text});
    };
  }
  static std::vector<Line> Lines() {
    std::lock_guard guard(lock);
    return lines;
  }
};

// A device on its own vector whose interrupt runs `work` once per Fire().
// Its line is level-sensitive and the service routine acknowledges it.
class InterruptSource {
 public:
  InterruptSource(ULONG vector, void (*work)()) : line_(ntctl::GetInterruptLine(vector)), work_(work) {
    EXPECT_EQ(IoConnectInterrupt(&interrupt_, Isr, this, nullptr, vector, 5, 5, LevelSensitive, FALSE, 1, FALSE),
              STATUS_SUCCESS);
    SetStackInterrupt(interrupt_);
  }
  ~InterruptSource() {
    SetStackInterrupt(nullptr);
    IoDisconnectInterrupt(interrupt_);
  }
  InterruptSource(const InterruptSource&) = delete;
  InterruptSource& operator=(const InterruptSource&) = delete;

  // Raises the line; the service runs on the delivery thread.
  void Raise() { line_.Raise(); }
  // Raises the line and waits until the machine is idle again.
  void Fire() {
    Raise();
    ntctl::RunUntilIdle();
  }

 private:
  static BOOLEAN Isr(PKINTERRUPT, PVOID context) {
    auto* self = static_cast<InterruptSource*>(context);
    self->line_.Lower();
    self->work_();
    return TRUE;
  }
  ntctl::InterruptLine& line_;
  void (*work_)();
  PKINTERRUPT interrupt_ = nullptr;
};
