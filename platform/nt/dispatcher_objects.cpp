// Events, kernel mutexes and semaphores.
#include "dispatcher.h"
#include "ntctl/fatal.h"

// The type chosen here decides what a satisfied wait does later: Consume resets a synchronisation
// event and leaves a notification event set.
void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
  KiInitializeHeader(&Event->Header, Type == NotificationEvent ? EventNotificationObject : EventSynchronizationObject,
                     State ? 1 : 0);
}

LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN) {
  // An interrupt service routine must queue a DPC to set an event.
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent");
  KiCheckObject(&Event->Header, "KeSetEvent");
  KiLockGuard lock(KiDispatcherLock());
  LONG previous = Event->Header.SignalState;
  // The state is set to 1, not counted up: two sets with nobody waiting release only one later
  // waiter of a synchronisation event.
  Event->Header.SignalState = 1;
  Event->Header.LastIncrement = Increment;
  // May put the state back to 0 by satisfying a waiter, which is why the previous state was read
  // beforehand.
  KiWaitTest(&Event->Header);
  return previous;
}

LONG KeResetEvent(PRKEVENT Event) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "KeResetEvent");
  KiCheckObject(&Event->Header, "KeResetEvent");
  KiLockGuard lock(KiDispatcherLock());
  LONG previous = Event->Header.SignalState;
  // No wait test follows, since a lowered state cannot satisfy anyone.
  Event->Header.SignalState = 0;
  return previous;
}

void KeClearEvent(PRKEVENT Event) { KeResetEvent(Event); }

LONG KeReadStateEvent(PRKEVENT Event) {
  KiCheckObject(&Event->Header, "KeReadStateEvent");
  KiLockGuard lock(KiDispatcherLock());
  return Event->Header.SignalState;
}

void KeInitializeMutex(PRKMUTEX Mutex, ULONG Level) {
  KiInitializeHeader(&Mutex->Header, MutantObject, 1);
  InitializeListHead(&Mutex->MutantListEntry);
  Mutex->OwnerThread = nullptr;
  Mutex->Abandoned = FALSE;
  Mutex->ApcDisable = 1;
  Mutex->Level = Level;
}

LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "KeReleaseMutex");
  KiCheckObject(&Mutex->Header, "KeReleaseMutex");
  KiThreadState* self = KiCurrentThreadState();
  KiLockGuard lock(KiDispatcherLock());
  NT_ASSERT_MSG(Mutex->OwnerThread == self->thread, "KeReleaseMutex of mutex %p by %s, which does not own it",
                static_cast<void*>(Mutex), self->name.c_str());
  LONG previous = Mutex->Header.SignalState;
  Mutex->Header.SignalState++;
  self->ownedMutexes--;
  // After two acquisitions the state is -1. The first release returns -1 and leaves 0, still
  // owned; the second returns 0 and reaches 1, which frees the mutex.
  if (Mutex->Header.SignalState == 1) {
    // Must come before the wait test, which may enter a new owner; clearing the field afterwards
    // would erase that owner.
    Mutex->OwnerThread = nullptr;
    KiWaitTest(&Mutex->Header);
  }
  return previous;
}

LONG KeReadStateMutex(PRKMUTEX Mutex) {
  KiCheckObject(&Mutex->Header, "KeReadStateMutex");
  KiLockGuard lock(KiDispatcherLock());
  return Mutex->Header.SignalState;
}

void KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit) {
  // The starting count must lie within 0 and the limit, which the check in KeReleaseSemaphore
  // relies on.
  NT_ASSERT_MSG(Count >= 0 && Limit > 0 && Count <= Limit, "KeInitializeSemaphore with count %d and limit %d", Count,
                Limit);
  KiInitializeHeader(&Semaphore->Header, SemaphoreObject, Count);
  Semaphore->Limit = Limit;
}

LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY Increment, LONG Adjustment, BOOLEAN) {
  KiCheckIrqlAtMost(DISPATCH_LEVEL, "KeReleaseSemaphore");
  KiCheckObject(&Semaphore->Header, "KeReleaseSemaphore");
  KiLockGuard lock(KiDispatcherLock());
  // The check below subtracts from the limit instead of adding to the count, so a large adjustment
  // cannot overflow. With limit 3, count 2 and adjustment 2 it compares 2 with 1 and stops.
  LONG previous = Semaphore->Header.SignalState;
  // The platform raises here; no caller is prepared for it, so stop.
  NT_ASSERT_MSG(Adjustment > 0 && previous <= Semaphore->Limit - Adjustment,
                "KeReleaseSemaphore of semaphore %p by %d beyond its limit %d (count %d)",
                static_cast<void*>(Semaphore), Adjustment, Semaphore->Limit, previous);
  Semaphore->Header.SignalState += Adjustment;
  Semaphore->Header.LastIncrement = Increment;
  // One call can satisfy several waiters, each lowering the count by one, until it reaches 0.
  KiWaitTest(&Semaphore->Header);
  return previous;
}

LONG KeReadStateSemaphore(PRKSEMAPHORE Semaphore) {
  KiCheckObject(&Semaphore->Header, "KeReadStateSemaphore");
  KiLockGuard lock(KiDispatcherLock());
  return Semaphore->Header.SignalState;
}
