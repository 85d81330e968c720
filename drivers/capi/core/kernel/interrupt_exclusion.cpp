/*
 * Keeps the connected interrupt in one atomic pointer, which decides whether a routine runs under
 * that interrupt's lock or directly.
 */
#include "interrupt_exclusion.h"

#include <atomic>

namespace {
std::atomic<PKINTERRUPT> stackInterrupt{nullptr};
}

void SetStackInterrupt(PKINTERRUPT interrupt) { stackInterrupt.store(interrupt); }

PKINTERRUPT GetStackInterrupt() { return stackInterrupt.load(); }

BOOLEAN RunExcludingInterrupt(PKSYNCHRONIZE_ROUTINE routine, PVOID context) {
  // Loaded once, so the null test and the call use the same value.
  PKINTERRUPT interrupt = stackInterrupt.load();
  if (interrupt == nullptr) {
    return routine(context);
  }
  return KeSynchronizeExecution(interrupt, routine, context);
}
