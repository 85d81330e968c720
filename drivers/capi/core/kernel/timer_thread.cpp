/*
 * Runs one kernel thread that makes a timer pass, kicks the entities and waits with
 * TIMER_PERIOD_MS, round after round, until a stop request on timerThread ends the loop.
 */
#include "timer_thread.h"

#include "entity_kick.h"
#include "kernel_thread.h"
#include "timer_service.h"

namespace {

KernelThread timerThread;

void TimerThread(PVOID) {
  KernelThreadEnter();
  while (!KernelThreadStopping(timerThread)) {
    TimerTick();
    EntityKick();
    KernelThreadWaitWake(timerThread, TIMER_PERIOD_MS);
  }
  KernelThreadExit(timerThread);
}

}  // namespace

NTSTATUS TimerThreadStart() { return KernelThreadStart(timerThread, TimerThread); }

NTSTATUS TimerThreadStop() { return KernelThreadStop(timerThread); }
