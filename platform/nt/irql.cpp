/*
 * Keeps an IRQL for the calling thread and stops on a raise that goes down, a lower that goes up,
 * or a call made at too high a level.
 */
#include "nt/irql.h"

#include "ntctl/fatal.h"

namespace {
thread_local KIRQL currentIrql = PASSIVE_LEVEL;
}

KIRQL KeGetCurrentIrql() { return currentIrql; }

void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
  // An equal level passes, so raises to the same level may nest.
  NT_ASSERT_MSG(NewIrql >= currentIrql, "KeRaiseIrql from %u to lower level %u", currentIrql, NewIrql);
  *OldIrql = currentIrql;
  currentIrql = NewIrql;
}

void KeLowerIrql(KIRQL NewIrql) {
  NT_ASSERT_MSG(NewIrql <= currentIrql, "KeLowerIrql from %u to higher level %u", currentIrql, NewIrql);
  currentIrql = NewIrql;
}

KIRQL KeRaiseIrqlToDpcLevel() {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  return old;
}

void KiCheckIrqlAtMost(KIRQL max, const char* what) {
  NT_ASSERT_MSG(currentIrql <= max, "%s at IRQL %u (at most %u allowed)", what, currentIrql, max);
}
