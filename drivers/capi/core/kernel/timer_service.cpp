#include "timer_service.h"

#include <atomic>

#include "entity_worker.h"
#include "interrupt_exclusion.h"
#include "ntctl/fatal.h"
#include "stack_mutex.h"
#include "sync_wrappers.h"
#include "time_routines.h"
#include "trace_error.h"

namespace {

TimerSlot timerSlots[TIMER_SLOTS];
// Read by the counter device from any thread.
std::atomic<ULONG> refusedCount;

struct StartRequest {
  ULONG duration;
  UCHAR type;
  ULONG_PTR owner;
  TimerCallback callback;
  UCHAR primitive;
  ULONG_PTR data;
  USHORT id;  // the result
};

USHORT ClaimSlot(StartRequest& request) {
  // Type 0 in slot 0 would give id 0, which reads as "free".
  NT_ASSERT_MSG(request.type != 0, "timer started with type 0");
  for (ULONG index = 0; index < TIMER_SLOTS; ++index) {
    TimerSlot& slot = timerSlots[index];
    if (slot.id == 0) {
      slot = {static_cast<USHORT>(index << 8 | request.type),
              request.duration,
              GetTickMs(),
              request.owner,
              request.primitive,
              request.data,
              request.callback};
      return slot.id;
    }
  }
  refusedCount.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

BOOLEAN ClaimSlotExcludingInterrupt(PVOID context) {
  auto* request = static_cast<StartRequest*>(context);
  request->id = ClaimSlot(*request);
  return TRUE;
}

// A full table must not fail silently: the owner goes on without its timer.
void TraceRefusal(USHORT id) {
  if (id == 0) {
    TraceError("TimerStart: all timer slots in use, timer refused");
  }
}

TimerSlot* FindSlot(USHORT id) {
  if (id == 0) {
    return nullptr;
  }
  for (TimerSlot& slot : timerSlots) {
    if (slot.id == id) {
      return &slot;
    }
  }
  return nullptr;
}

struct SlotPass {
  ULONG index;
  ULONG now;
  bool expired;
  TimerSlot fired;  // the slot as it expired
};

// The table work of one slot; the callback runs after the lock is left, so
// that it may enter the synchronised calls itself. The start advances before
// the callback runs, so a callback that restarts or stops its timer, or
// whose slot is taken again, is not overridden afterwards.
BOOLEAN PassSlot(PVOID context) {
  auto* pass = static_cast<SlotPass*>(context);
  TimerSlot& slot = timerSlots[pass->index];
  pass->expired = slot.id != 0 && static_cast<ULONG>(pass->now - slot.start) > slot.duration;
  if (!pass->expired) {
    return TRUE;
  }
  pass->fired = slot;
  if (slot.callback != nullptr) {
    slot.start += slot.duration;
  } else {
    slot.id = 0;
  }
  return TRUE;
}

}  // namespace

void TimerTableInit() {
  for (TimerSlot& slot : timerSlots) {
    slot = {};
  }
  refusedCount.store(0, std::memory_order_relaxed);
}

USHORT TimerStart(ULONG duration, UCHAR type, ULONG_PTR owner, TimerCallback callback) {
  StartRequest request{duration, type, owner, callback, 0, 0, 0};
  USHORT id = ClaimSlot(request);
  TraceRefusal(id);
  return id;
}

USHORT TimerStartEntity(ULONG duration, UCHAR entity, ULONG_PTR connection, UCHAR primitive, ULONG_PTR data) {
  StartRequest request{duration, entity, connection, nullptr, primitive, data, 0};
  StackMutexAcquire();
  RunExcludingInterrupt(ClaimSlotExcludingInterrupt, &request);
  StackMutexRelease();
  TraceRefusal(request.id);
  return request.id;
}

USHORT TimerRestart(USHORT id) {
  TimerSlot* slot = FindSlot(id);
  if (slot == nullptr) {
    return 0;
  }
  slot->start = GetTickMs();
  return 1;
}

USHORT TimerStop(USHORT id) {
  TimerSlot* slot = FindSlot(id);
  if (slot == nullptr) {
    return 0;
  }
  slot->id = 0;
  return 1;
}

void TimerTick() {
  StackMutexAcquire();
  const ULONG now = GetTickMs();
  for (ULONG index = 0; index < TIMER_SLOTS; ++index) {
    SlotPass pass{index, now, false, {}};
    RunExcludingInterrupt(PassSlot, &pass);
    if (!pass.expired) {
      continue;
    }
    const TimerSlot& fired = pass.fired;
    if (fired.callback != nullptr) {
      fired.callback(fired.id, fired.owner);
    } else {
      SyncEntityPost(static_cast<USHORT>(fired.id & 0xFF), reinterpret_cast<NcciRecord*>(fired.owner), fired.primitive,
                     fired.data);
    }
  }
  StackMutexRelease();
}

ULONG TimerRefusedCount() { return refusedCount.load(std::memory_order_relaxed); }

TimerSlot TimerSlotAt(ULONG index) { return timerSlots[index]; }
