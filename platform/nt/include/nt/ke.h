// Kernel dispatcher objects, waits, spin locks and DPCs. The objects are
// caller-allocated structs, as on the platform; KeInitialize* must run on
// each before any other use (a wait on an object that was never initialised
// stops the machine).
#pragma once

#include "nt/irql.h"
#include "ntdef.h"
#include "ntstatus.h"

struct KTHREAD;
struct ETHREAD;
using PKTHREAD = KTHREAD*;
using PETHREAD = ETHREAD*;

// Dispatcher object kinds kept in DISPATCHER_HEADER::Type.
enum KOBJECTS : UCHAR {
  EventNotificationObject = 0,
  EventSynchronizationObject = 1,
  MutantObject = 2,
  ProcessObject = 3,
  SemaphoreObject = 5,
  ThreadObject = 6,
  TimerNotificationObject = 8,
  TimerSynchronizationObject = 9,
};

struct DISPATCHER_HEADER {
  UCHAR Type;
  UCHAR Absolute;
  UCHAR Size;
  UCHAR Inserted;
  LONG SignalState;
  LIST_ENTRY WaitListHead;
  // Set by KeInitialize*; a zeroed or foreign struct does not carry it.
  ULONG Signature;
  // The priority increment of the last KeSetEvent, kept for tests.
  KPRIORITY LastIncrement;
};

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum TIMER_TYPE { NotificationTimer = 0, SynchronizationTimer = 1 };
enum WAIT_TYPE { WaitAll = 0, WaitAny = 1 };
enum KWAIT_REASON { Executive = 0, FreePage, PageIn, PoolAllocation, DelayExecution, Suspended };

struct KEVENT {
  DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

struct KMUTEX {
  DISPATCHER_HEADER Header;
  LIST_ENTRY MutantListEntry;
  PKTHREAD OwnerThread;
  BOOLEAN Abandoned;
  UCHAR ApcDisable;
  ULONG Level;
};
using PKMUTEX = KMUTEX*;
using PRKMUTEX = KMUTEX*;
using KMUTANT = KMUTEX;

struct KSEMAPHORE {
  DISPATCHER_HEADER Header;
  LONG Limit;
};
using PKSEMAPHORE = KSEMAPHORE*;
using PRKSEMAPHORE = KSEMAPHORE*;

struct KDPC;
using PKDPC = KDPC*;
using PRKDPC = KDPC*;
using PKDEFERRED_ROUTINE = void (*)(PKDPC Dpc, PVOID DeferredContext, PVOID SystemArgument1, PVOID SystemArgument2);

struct KDPC {
  UCHAR Type;
  UCHAR Importance;
  USHORT Number;
  LIST_ENTRY DpcListEntry;
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  // Non-zero while the DPC sits in the queue.
  ULONG_PTR Inserted;
  ULONG Signature;
};

struct KTIMER {
  DISPATCHER_HEADER Header;
  // The due time on the platform clock's interrupt time, while inserted.
  LONGLONG DueTime;
  PKDPC Dpc;
  LONG Period;
  // Orders timers that fall due at the same time; the stand-in's own.
  ULONGLONG Sequence;
};
using PKTIMER = KTIMER*;

struct KWAIT_BLOCK {
  LIST_ENTRY WaitListEntry;
  PKTHREAD Thread;
  PVOID Object;
  USHORT WaitKey;
  USHORT WaitType;
};
using PKWAIT_BLOCK = KWAIT_BLOCK*;

// Waits without a caller-supplied block array may name this many objects.
#define THREAD_WAIT_OBJECTS 3
#define MAXIMUM_WAIT_OBJECTS 64

using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

// Events.
void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
LONG KeResetEvent(PRKEVENT Event);
void KeClearEvent(PRKEVENT Event);
LONG KeReadStateEvent(PRKEVENT Event);

// Kernel mutexes: recursive for the owning thread.
void KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);
LONG KeReadStateMutex(PRKMUTEX Mutex);

// Semaphores. Releasing beyond the limit stops the machine.
void KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit);
LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY Increment, LONG Adjustment, BOOLEAN Wait);
LONG KeReadStateSemaphore(PRKSEMAPHORE Semaphore);

// Kernel timers on the platform clock. A negative due time is relative
// (100-ns units), a positive one an absolute system time. The period is in
// milliseconds; the DPC, when given, is queued at each expiry.
void KeInitializeTimer(PKTIMER Timer);
void KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type);
BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc);
BOOLEAN KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc);
BOOLEAN KeCancelTimer(PKTIMER Timer);
BOOLEAN KeReadStateTimer(PKTIMER Timer);

// Waits. Timeout NULL waits for ever, a negative value is relative in 100-ns
// units, a positive one an absolute system time, zero only tests the state.
// A wait that may block stops the machine at DISPATCH_LEVEL or above.
NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                               PLARGE_INTEGER Timeout);
NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON WaitReason,
                                  KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Timeout,
                                  PKWAIT_BLOCK WaitBlockArray);
#define KeWaitForMutexObject KeWaitForSingleObject

// Spin locks: real mutual exclusion between threads; taking a lock the
// thread already holds stops the machine (the platform would spin for ever).
void KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
void KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql);
void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);

// DPCs run in queue order on the DPC thread at DISPATCH_LEVEL. Queuing a
// DPC that is still queued returns FALSE and it runs once.
void KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext);
BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc);

// Threads. KeGetCurrentThread gives the executive thread, which begins with
// the kernel thread, so it serves both uses.
PETHREAD KeGetCurrentThread();
// Recorded only: the stand-in leaves scheduling to the host.
KPRIORITY KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority);
KPRIORITY KeQueryPriorityThread(PKTHREAD Thread);
