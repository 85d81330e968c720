// The DPC queue and the DPC thread that drains it at DISPATCH_LEVEL.
#include "dispatcher.h"
#include "ntctl/fatal.h"
#include "ntctl/kernel_activity.h"

namespace {

constexpr ULONG kDpcSignature = 0x6370444B;  // "KDpc"

struct DpcQueue {
  LIST_ENTRY queue;
  // Null until the first insert starts the thread; read and written under the dispatcher lock.
  KiThreadState* thread = nullptr;
  DpcQueue() { InitializeListHead(&queue); }
};

// Allocated on first use and never destroyed, so the list outlives static destruction, when the
// DPC thread may still be using it.
DpcQueue& Q() {
  static DpcQueue* q = new DpcQueue;
  return *q;
}

void DpcThreadMain() {
  KiLockGuard lock(KiDispatcherLock());
  // KiInsertQueueDpcLocked stores this pointer before its caller releases the lock, so it is set
  // once the guard above has been acquired.
  KiThreadState* self = Q().thread;
  for (;;) {
    while (IsListEmpty(&Q().queue)) KiBlockThread(self, lock);
    PKDPC dpc = CONTAINING_RECORD(RemoveHeadList(&Q().queue), KDPC, DpcListEntry);
    // Cleared before the routine runs: from here KeInsertQueueDpc can queue the DPC again, and
    // KeRemoveQueueDpc returns FALSE although the routine has yet to start.
    dpc->Inserted = 0;
    // The routine may queue the DPC again or free it; take what it needs now.
    PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
    PVOID context = dpc->DeferredContext;
    PVOID argument1 = dpc->SystemArgument1;
    PVOID argument2 = dpc->SystemArgument2;
    // The routine must run without the dispatcher lock, since it may call KeInsertQueueDpc, which
    // takes it.
    lock.unlock();
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    routine(dpc, context, argument1, argument2);
    NT_ASSERT_MSG(KeGetCurrentIrql() == DISPATCH_LEVEL, "DPC routine %p returned at IRQL %u",
                  reinterpret_cast<void*>(routine), KeGetCurrentIrql());
    KeLowerIrql(old);
    lock.lock();
  }
}

}  // namespace

// The caller holds the dispatcher lock, which guards the list, the Inserted flag and the thread
// pointer.
BOOLEAN KiInsertQueueDpcLocked(PRKDPC dpc, PVOID argument1, PVOID argument2) {
  NT_ASSERT_MSG(dpc->Signature == kDpcSignature, "KeInsertQueueDpc on DPC %p that was never initialised",
                static_cast<void*>(dpc));
  // A queued DPC keeps its place and its first arguments: inserting with 1 and then 2 gives one
  // run, with 1.
  if (dpc->Inserted) return FALSE;
  dpc->Inserted = 1;
  dpc->SystemArgument1 = argument1;
  dpc->SystemArgument2 = argument2;
  InsertTailList(&Q().queue, &dpc->DpcListEntry);
  if (Q().thread == nullptr) Q().thread = KiStartServiceThreadLocked("DPC thread", DpcThreadMain);
  // Wakes the thread if it blocked on an empty list; its loop tests the list again after each
  // wake.
  KiReadyThread(Q().thread);
  return TRUE;
}

// The DPC must not be queued, because this wipes the links and the Inserted flag while its
// neighbours in the list would still point to it.
void KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
  Dpc->Type = 0x13;
  Dpc->Importance = 1;
  Dpc->Number = 0;
  Dpc->DpcListEntry.Flink = Dpc->DpcListEntry.Blink = nullptr;
  Dpc->DeferredRoutine = DeferredRoutine;
  Dpc->DeferredContext = DeferredContext;
  Dpc->SystemArgument1 = Dpc->SystemArgument2 = nullptr;
  Dpc->Inserted = 0;
  Dpc->Signature = kDpcSignature;
}

BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
  KiLockGuard lock(KiDispatcherLock());
  return KiInsertQueueDpcLocked(Dpc, SystemArgument1, SystemArgument2);
}

BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc) {
  KiLockGuard lock(KiDispatcherLock());
  // The links are meaningful only while Inserted is set, so this test must come before the unlink.
  if (!Dpc->Inserted) return FALSE;
  RemoveEntryList(&Dpc->DpcListEntry);
  Dpc->Inserted = 0;
  return TRUE;
}

namespace ntctl {

std::vector<PendingCall> QueuedDpcs() {
  KiLockGuard lock(KiDispatcherLock());
  std::vector<PendingCall> queued;
  // The list is circular, so the walk ends on returning to the head. A DPC whose routine is
  // running has already been unlinked and is not reported.
  for (PLIST_ENTRY entry = Q().queue.Flink; entry != &Q().queue; entry = entry->Flink) {
    PKDPC dpc = CONTAINING_RECORD(entry, KDPC, DpcListEntry);
    queued.push_back({dpc, reinterpret_cast<const void*>(dpc->DeferredRoutine)});
  }
  return queued;
}

}  // namespace ntctl
