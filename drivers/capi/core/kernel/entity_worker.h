// The connection workers: up to three threads, one per B-channel
// connection, each delivering its connection's queue of entity messages
// in order. Queue writers run at the interrupt's synchronisation level (the
// interrupt service, code inside SyncCall, SyncEntityPost); the worker is
// the queue's only reader.
#pragma once

#include <atomic>

#include "entity_message.h"
#include "kernel_thread.h"
#include "nt/ke.h"
#include "ntdef.h"

inline constexpr ULONG ENTITY_WORKERS = 3;
// Empty when the indexes are equal, full when one more write would make
// them equal: at most 31 messages wait.
inline constexpr ULONG ENTITY_QUEUE_SLOTS = 32;
// Without a kick a worker looks at its queue this often.
inline constexpr LONGLONG ENTITY_WORKER_PERIOD_MS = 100;
inline constexpr LONGLONG ENTITY_WORKER_START_WAIT_MS = 1000;

struct WorkerContext {
  std::atomic<ULONG> inUse;
  NcciRecord* connection;
  std::atomic<ULONG> writeIndex;
  std::atomic<ULONG> readIndex;
  EntityMessage slots[ENTITY_QUEUE_SLOTS];
  KernelThread thread;  // its wake event is the kick event
  KEVENT startedEvent;
  // Who gives the context back when the thread outlives its stop.
  std::atomic<ULONG> ending;
};

// Frees every worker context; at system start, when no worker runs.
void EntityWorkersInit();

// Binds the first free worker context to the connection and sets up the
// connection's mutex. 1 when bound, 0 when all are in use.
ULONG EntityAllocWorker(NcciRecord* connection);

// Starts the connection's worker once: 1 when it started, 0 when the thread
// could not be created.
ULONG EntityStartWorker(NcciRecord* connection);

// Stops the connection's worker and waits at most 1 s for its end. True
// once it has ended (or never ran); false while it may still run, and what
// it uses must then be kept: the context goes free when the thread ends.
bool EntityStopWorker(NcciRecord* connection);

// Stops the worker of every bound connection; true when all have ended.
bool EntityStopAllWorkers();

// Appends a message to the connection's queue; does not wake the worker.
// A connection without a worker, or a full queue, drops the message and
// counts it; false then, so that the poster can take back what it carried.
bool EntityPost(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data);

// The same, inside SyncCall, for code outside it.
bool SyncEntityPost(USHORT entity, NcciRecord* connection, USHORT primitive, ULONG_PTR data);

// Messages dropped by EntityPost since the workers were set up.
ULONG EntityDroppedCount();

// Messages wait in the stack ring or in a bound worker's queue: the
// interrupt service's DPC must run.
bool EntityWorkPending();

// Under the stack mutex: wakes the workers whose queues hold messages.
void EntityKickWorkers();
