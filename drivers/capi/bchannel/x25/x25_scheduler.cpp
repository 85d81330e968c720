/*
 * Feeds the packet layer from two rings per connection, one for messages from the user and one for
 * those from the link. Each run of the entity queues or handles what it was called with, then
 * takes at most one message from each ring under X25Mutex. If anything is left, a timer calls the
 * entity again, so a long queue is worked off in small steps.
 */
#include "x25_scheduler.h"

#include "timer_service.h"
#include "x25_core.h"
#include "x25_instance.h"
#include "x25_seams.h"
#include "x25_slot.h"

namespace {

ULONG refusedCount;

void AcquireX25Mutex() { KeWaitForSingleObject(&X25Mutex, Executive, KernelMode, FALSE, nullptr); }
void ReleaseX25Mutex() { KeReleaseMutex(&X25Mutex, FALSE); }

// A message that finds its ring full is counted and released, which gives a
// received buffer back to layer 2 and refuses a user block upward.
void Refuse(X25Packet* packet) {
  ++refusedCount;
  X25PacketRefuse(packet);
}

void ScheduleContinuation(X25Slot* slot) {
  // At most one continuation is pending per slot; the flag is cleared when it arrives.
  if (slot->drainScheduled != 0) return;
  if (slot->userRing.count == 0 && slot->linkRing.count == 0) return;
  slot->drainScheduled = 1;
  TimerStartEntity(X25_DRAIN_INTERVAL_MS, X25_SCHEDULER_ENTITY, reinterpret_cast<ULONG_PTR>(slot->connection),
                   X25_PRIM_CONTINUE, 0);
}

X25Ring* RingOf(X25Slot* slot, USHORT primitive) {
  if (primitive == X25_PRIM_USER_TO_CORE) return &slot->userRing;
  if (primitive == X25_PRIM_LINK_TO_CORE) return &slot->linkRing;
  return nullptr;
}

}  // namespace

void X25SchedulerEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  X25Slot* slot = X25SlotOf(connection);
  auto* packet = reinterpret_cast<X25Packet*>(parameter);
  if (slot == nullptr) return X25PacketFree(packet);
  AcquireX25Mutex();
  if (X25Ring* ring = RingOf(slot, primitive)) {
    if (!X25RingPut(*ring, packet)) Refuse(packet);
  } else if (primitive == X25_PRIM_CONTINUE) {
    // Cleared before ScheduleContinuation below, which could not start the next timer otherwise.
    slot->drainScheduled = 0;
  } else if (primitive == X25_PRIM_TIMER && packet != nullptr) {
    if (packet->type != 0) {
      X25TimerExpired(packet);
    } else {
      X25PacketFree(packet);
    }
  }
  // The link side goes first in each run.
  if (X25Packet* fromLink = X25RingTake(slot->linkRing)) X25LinkSide(fromLink);
  if (X25Packet* fromUser = X25RingTake(slot->userRing)) X25UserSide(fromUser);
  ScheduleContinuation(slot);
  ReleaseX25Mutex();
}

// Puts the packet back at the front, so it keeps its place ahead of later messages. With no
// connection, slot or room for it, the packet is refused and counted.
void X25Requeue(USHORT primitive, X25Packet* packet) {
  NcciRecord* connection =
      x25Seams.connectionById != nullptr ? x25Seams.connectionById(packet->connectionId) : nullptr;
  X25Slot* slot = X25SlotOf(connection);
  X25Ring* ring = slot != nullptr ? RingOf(slot, primitive) : nullptr;
  if (ring == nullptr || !X25RingPutFront(*ring, packet)) return Refuse(packet);
  ScheduleContinuation(slot);
}

ULONG X25RingRefusedCount() { return refusedCount; }
