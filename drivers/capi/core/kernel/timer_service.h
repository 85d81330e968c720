// The one table of protocol timers. A callback timer calls its owner each
// time its period has passed until the owner stops it; an entity timer
// posts its primitive to a connection's entity once and frees its slot.
// Time is GetTickMs; elapsed time is always the unsigned 32-bit difference,
// so timers keep working across the wrap of the millisecond count.
#pragma once

#include "ntdef.h"

inline constexpr ULONG TIMER_SLOTS = 16;

// Result ignored.
using TimerCallback = void (*)(USHORT id, ULONG_PTR owner);

struct TimerSlot {
  USHORT id;  // 0 = free, else slot index << 8 | type
  ULONG duration;
  ULONG start;
  ULONG_PTR owner;  // the layer record, or the connection for entity timers
  UCHAR primitive;  // entity timers only
  ULONG_PTR data;   // entity timers only
  TimerCallback callback;  // null for entity timers
};

// Frees every slot and clears the refusal count.
void TimerTableInit();

// Inside the synchronisation of SyncCall. `type` is the owner's timer number,
// 1..255. Returns the id, or 0 when all slots are in use: the refusal is
// counted and traced.
USHORT TimerStart(ULONG duration, UCHAR type, ULONG_PTR owner, TimerCallback callback);

// Takes the stack mutex itself. `entity` is the entity number.
USHORT TimerStartEntity(ULONG duration, UCHAR entity, ULONG_PTR connection, UCHAR primitive, ULONG_PTR data);

// 1 and the start set to now when a slot carries the id, else 0.
USHORT TimerRestart(USHORT id);

// 1 and the slot freed when a slot carries the id, else 0.
USHORT TimerStop(USHORT id);

// One pass of the timer thread: runs what has expired. Holds the stack
// mutex; the table work excludes the interrupt, the callbacks and posts run
// outside the interrupt's lock.
void TimerTick();

// Starts refused because the table was full, since the table was set up.
ULONG TimerRefusedCount();

// A copy of a slot, for the counter device and the tests.
TimerSlot TimerSlotAt(ULONG index);
