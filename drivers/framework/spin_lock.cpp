/*
 * Pairs each acquire with the IRQL that its release restores.
 */
#include "framework/spin_lock.h"

#include "nt/irql.h"

CSpinLock::~CSpinLock() {
  if (!held) return;
  KIRQL irql = KeGetCurrentIrql();
  if (irql == DISPATCH_LEVEL) {
    KeReleaseSpinLockFromDpcLevel(&lock);
    held = FALSE;
  } else if (irql < DISPATCH_LEVEL) {
    Release();
  }
}

void CSpinLock::Acquire() {
  KIRQL previous;
  KeAcquireSpinLock(&lock, &previous);
  // Stored only once the lock is owned, so a waiter cannot overwrite the holder's IRQL.
  savedIrql = previous;
  held = TRUE;
}

void CSpinLock::Release() {
  // Cleared while the lock is still owned; afterwards it could wipe the next holder's flag.
  held = FALSE;
  KeReleaseSpinLock(&lock, savedIrql);
}
