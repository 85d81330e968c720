// Spin locks: the lock word holds the owning thread's mark, so a thread that
// takes a lock it holds is caught instead of spinning for ever.
#include <atomic>
#include <thread>

#include "nt/ke.h"
#include "ntctl/fatal.h"
#include "spin_lock_internal.h"

namespace {

// Only the address counts: each running thread has its own copy, so the address tells threads
// apart and is never 0, the value of a free lock.
thread_local const char ownerMark = 0;

ULONG_PTR Self() { return reinterpret_cast<ULONG_PTR>(&ownerMark); }

}  // namespace

void KiAcquireSpinLock(PKSPIN_LOCK lock, const char* caller) {
  std::atomic_ref<ULONG_PTR> word(*lock);
  // Relaxed order is enough here, because only this thread stores its own mark; whatever another
  // thread writes compares unequal.
  NT_ASSERT_MSG(word.load(std::memory_order_relaxed) != Self(),
                "%s: spin lock %p taken again by the thread that holds it", caller, static_cast<void*>(lock));
  for (unsigned spins = 0;; spins++) {
    ULONG_PTR expected = 0;
    // A failed exchange overwrites expected, so each round sets it to 0 again. Acquire pairs with
    // the release store in KiReleaseSpinLock, which makes the previous holder's writes visible.
    if (word.compare_exchange_weak(expected, Self(), std::memory_order_acquire, std::memory_order_relaxed)) return;
    // Gives up the processor after every 64th failed try, so a holder that is not running gets a
    // chance to.
    if (spins % 64 == 63) std::this_thread::yield();
  }
}

void KiReleaseSpinLock(PKSPIN_LOCK lock, const char* caller) {
  std::atomic_ref<ULONG_PTR> word(*lock);
  NT_ASSERT_MSG(word.load(std::memory_order_relaxed) == Self(),
                "%s: spin lock %p released by a thread that does not hold it", caller, static_cast<void*>(lock));
  word.store(0, std::memory_order_release);
}

void KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { *SpinLock = 0; }

void KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "KeAcquireSpinLock");
  KeRaiseIrql(DISPATCH_LEVEL, OldIrql);
  KiAcquireSpinLock(SpinLock, "KeAcquireSpinLock");
}

void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
  // Released before the level drops, the reverse of the acquire, so the lock is never held below
  // DISPATCH_LEVEL.
  KiReleaseSpinLock(SpinLock, "KeReleaseSpinLock");
  KeLowerIrql(NewIrql);
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
  NT_ASSERT_MSG(KeGetCurrentIrql() >= DISPATCH_LEVEL, "KeAcquireSpinLockAtDpcLevel at IRQL %u", KeGetCurrentIrql());
  KiAcquireSpinLock(SpinLock, "KeAcquireSpinLockAtDpcLevel");
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
  KiReleaseSpinLock(SpinLock, "KeReleaseSpinLockFromDpcLevel");
}
