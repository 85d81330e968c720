/*
 * Wakes the stack thread and the connection workers, holding the stack mutex across both.
 */
#include "entity_kick.h"

#include "entity_worker.h"
#include "stack_mutex.h"
#include "stack_ring.h"
#include "stack_thread.h"

void EntityKick() {
  StackMutexAcquire();
  if (StackPending()) StackThreadKick();
  EntityKickWorkers();
  StackMutexRelease();
}
