/*
 * Gives each connection a worker context with a ring of messages and a thread that empties it.
 * EntityAllocWorker binds a context, EntityStartWorker runs its thread, EntityPost fills the ring
 * and EntityKickWorkers wakes the thread, which hands each message to EntityDispatch. The ring
 * needs no lock because the poster moves only the write index and the worker only the read index.
 * A context is freed by the stop or, when the stop timed out first, by the ending thread.
 */
#include "entity_worker.h"

#include <array>

#include "entity_dispatch.h"
#include "forward_seams.h"
#include "ncci_record.h"
#include "nt/ps.h"
#include "stack_mutex.h"
#include "stack_ring.h"
#include "stack_thread.h"
#include "sync_call.h"
#include "trace_error.h"
#include "trace_sprintf.h"

namespace {

constexpr LONGLONG kUnitsPerMillisecond = 10'000;
// The handshake of a stop that timed out with the thread's own end.
constexpr ULONG kRunning = 0;
constexpr ULONG kEnded = 1;
constexpr ULONG kAbandoned = 2;

WorkerContext workers[ENTITY_WORKERS];
std::atomic<ULONG> droppedCount;
std::atomic<ULONG> droppedTraced;

bool QueueEmpty(const WorkerContext& worker) { return worker.readIndex.load() == worker.writeIndex.load(); }

// Drops are counted at the interrupt's level and traced by a worker.
void TraceNewDrops() {
  const ULONG dropped = droppedCount.load();
  const ULONG traced = droppedTraced.exchange(dropped);
  if (dropped == traced) return;
  std::array<char, 80> line;
  TraceSprintf(CapiDriverFormatProfile, line, "EntityPost: %u entity message(s) dropped", dropped - traced);
  TraceError(line.data());
}

void ChangeBusyCount(LONG delta) {
  StackMutexAcquire();
  StackBusyCount += delta;
  StackMutexRelease();
}

void DrainQueue(WorkerContext& worker) {
  while (!QueueEmpty(worker)) {
    const ULONG read = worker.readIndex.load();
    // The slot is passed by address, so the read index moves on only after the handler returns;
    // until then EntityPost counts the slot as taken and cannot overwrite it.
    EntityDispatch(&worker.slots[read]);
    worker.readIndex.store((read + 1) % ENTITY_QUEUE_SLOTS);
  }
}

// The applications' reads complete once no thread delivers any more.
void PollApplications() {
  StackMutexAcquire();
  // With two workers draining, the first to finish sees a count of 1 and skips the poll; the last
  // one makes it.
  if (StackBusyCount == 0 && forwardSeams.applicationPoll != nullptr) forwardSeams.applicationPoll();
  StackMutexRelease();
}

void GiveBack(WorkerContext& worker) {
  // The connection is cleared before the context is marked free; the other way round could wipe
  // the binding of a new owner.
  worker.connection = nullptr;
  worker.inUse.store(0);
}

void EntityWorkerThread(PVOID context) {
  auto& worker = *static_cast<WorkerContext*>(context);
  KernelThreadEnter();
  KeSetEvent(&worker.startedEvent, 0, FALSE);
  while (!KernelThreadStopping(worker.thread)) {
    KernelThreadWaitWake(worker.thread, ENTITY_WORKER_PERIOD_MS);
    ChangeBusyCount(1);
    DrainQueue(worker);
    ChangeBusyCount(-1);
    TraceNewDrops();
    PollApplications();
  }
  // Both sides swap in their own value, and the one that finds the other's already there frees the
  // context. Finding kRunning here leaves that to EntityStopWorker.
  if (worker.ending.exchange(kEnded) == kAbandoned) GiveBack(worker);
  KernelThreadExit(worker.thread);
}

LARGE_INTEGER RelativeMs(LONGLONG ms) {
  LARGE_INTEGER timeout;
  // A negative timeout is relative and counts 100 ns units: 1000 ms becomes -10,000,000.
  timeout.QuadPart = -ms * kUnitsPerMillisecond;
  return timeout;
}

}  // namespace

void EntityWorkersInit() {
  for (WorkerContext& worker : workers) GiveBack(worker);
  droppedCount.store(0);
  droppedTraced.store(0);
}

ULONG EntityAllocWorker(NcciRecord* connection) {
  for (WorkerContext& worker : workers) {
    if (worker.inUse.load() != 0) continue;
    worker.inUse.store(1);
    worker.connection = connection;
    worker.writeIndex.store(0);
    worker.readIndex.store(0);
    worker.thread.stopFlag.store(0);
    worker.thread.running = false;
    worker.ending.store(kRunning);
    connection->worker = &worker;
    KeInitializeMutex(&connection->mutex, 0);
    // Starts signalled, so the first wait ends at once and messages posted before the thread ran
    // are delivered without a kick.
    KeInitializeEvent(&worker.thread.wakeEvent, SynchronizationEvent, TRUE);
    KeInitializeEvent(&worker.startedEvent, SynchronizationEvent, FALSE);
    return 1;
  }
  return 0;
}

ULONG EntityStartWorker(NcciRecord* connection) {
  WorkerContext* worker = connection->worker;
  if (worker == nullptr || connection->threadStarted != 0) return 0;
  connection->threadStarted = 1;
  if (!NT_SUCCESS(KernelThreadStart(worker->thread, EntityWorkerThread, worker))) return 0;
  LARGE_INTEGER timeout = RelativeMs(ENTITY_WORKER_START_WAIT_MS);
  // Running out of time here still returns 1, since the thread has been created by then.
  KeWaitForSingleObject(&worker->startedEvent, Executive, KernelMode, FALSE, &timeout);
  KeClearEvent(&worker->startedEvent);
  return 1;
}

bool EntityStopWorker(NcciRecord* connection) {
  WorkerContext* worker = connection->worker;
  if (worker == nullptr) return true;
  if (connection->threadStarted != 0 && KernelThreadStop(worker->thread) != STATUS_SUCCESS) {
    connection->threadStarted = 0;
    connection->worker = nullptr;
    // The thread may end between the timeout and this swap. It then found kRunning and left the
    // context taken, so it is freed here.
    if (worker->ending.exchange(kAbandoned) == kEnded) GiveBack(*worker);
    TraceError("EntityStopWorker: worker still running after 1 s; its context stays taken until it ends");
    return false;
  }
  connection->threadStarted = 0;
  connection->worker = nullptr;
  GiveBack(*worker);
  return true;
}

bool EntityStopAllWorkers() {
  bool allEnded = true;
  for (WorkerContext& worker : workers) {
    NcciRecord* connection = worker.inUse.load() != 0 ? worker.connection : nullptr;
    // A context whose stop timed out stays in use but its connection no longer points back, so it
    // is passed over. The stop stands left of && so that an earlier false does not skip it.
    if (connection != nullptr && connection->worker == &worker) allEnded = EntityStopWorker(connection) && allEnded;
  }
  return allEnded;
}

bool EntityPost(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  WorkerContext* worker = connection != nullptr ? connection->worker : nullptr;
  if (worker == nullptr) {
    droppedCount.fetch_add(1);
    return false;
  }
  const ULONG write = worker->writeIndex.load();
  const ULONG next = (write + 1) % ENTITY_QUEUE_SLOTS;
  // With the write index at 31, next wraps to 0; if the read index is still 0, 31 messages wait
  // and this one is refused.
  if (next == worker->readIndex.load()) {
    droppedCount.fetch_add(1);
    return false;
  }
  worker->slots[write] = {entity, primitive, connection, data};
  // Moved only after the slot is filled, because the worker may read the slot as soon as the
  // indexes differ.
  worker->writeIndex.store(next);
  return true;
}

bool SyncEntityPost(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  return SyncRun("SyncEntityPost", EntityPost, entity, connection, primitive, data);
}

ULONG EntityDroppedCount() { return droppedCount.load(); }

bool EntityWorkPending() {
  if (StackPending()) return true;
  for (const WorkerContext& worker : workers) {
    if (worker.inUse.load() != 0 && !QueueEmpty(worker)) return true;
  }
  return false;
}

void EntityKickWorkers() {
  for (WorkerContext& worker : workers) {
    if (worker.inUse.load() != 0 && worker.thread.running && !QueueEmpty(worker)) {
      KeSetEvent(&worker.thread.wakeEvent, 0, FALSE);
    }
  }
}
