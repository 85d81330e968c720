/*
 * Keeps two things apart: a pool of PLCI numbers shared by the applications, and each
 * application's own list of PLCI records. Records of several applications can carry the same
 * number when a call is offered to them together. Deleting a record gives up one reference, and
 * the number is free again when none is left. Creating a record takes no reference, so that is a
 * separate call to PlciAddRef.
 */
#include "plci.h"

#include <cstring>

#include "app_table.h"
#include "cal_context.h"
#include "capi_builders.h"
#include "l3_call_machine.h"
#include "l3_call_record.h"
#include "sync_wrappers.h"

namespace {

struct PlciSlot {
  ULONG inUse;
  ULONG referenceCount;
  ULONG number;
};

PlciSlot plciPool[PLCI_SLOTS];

// Only the number bits are compared, because a PLCI carries more than its number.
PlciSlot* SlotOf(ULONG plci) {
  for (PlciSlot& slot : plciPool) {
    if (slot.inUse != 0 && slot.number == (plci & PLCI_NUMBER_MASK)) return &slot;
  }
  return nullptr;
}

void Unlink(AppRecord* application, PlciRecord* record) {
  for (PlciRecord** link = &application->plciList; *link != nullptr; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      return;
    }
  }
}

void PlciDelete(AppRecord* application, PlciRecord* record) {
  // The number is read from the record, so it is released before the record's memory goes.
  PlciRelease(record->plci);
  Unlink(application, record);
  SyncHeapFree(record);
}

}  // namespace

void PlciPoolReset() { std::memset(plciPool, 0, sizeof plciPool); }

ULONG PlciAlloc() {
  for (ULONG i = 0; i < PLCI_SLOTS; ++i) {
    if (plciPool[i].inUse == 0) {
      // The first slot gives 0x100, the second 0x200, so 0 is left to mean that the pool is full.
      // The count starts at 0.
      plciPool[i] = {1, 0, (i + 1) << 8};
      return plciPool[i].number;
    }
  }
  return 0;
}

ULONG PlciAllocNetwork() {
  const ULONG number = PlciAlloc();
  return number == 0 ? 0 : number | PLCI_FROM_NETWORK;
}

void PlciAddRef(ULONG plci) {
  if (PlciSlot* slot = SlotOf(plci)) ++slot->referenceCount;
}

void PlciRelease(ULONG plci) {
  PlciSlot* slot = SlotOf(plci);
  if (slot == nullptr) return;
  if (slot->referenceCount > 0) --slot->referenceCount;
  // A number that was never referenced is freed by its first release, since the count does not go
  // below 0.
  if (slot->referenceCount == 0) *slot = {};
}

ULONG PlciSlotsInUse() {
  ULONG count = 0;
  for (const PlciSlot& slot : plciPool) count += slot.inUse != 0 ? 1 : 0;
  return count;
}

PlciRecord* PlciCreateIncoming(AppRecord* application, L3CallRecord* call) {
  auto* record = static_cast<PlciRecord*>(SyncHeapAlloc(application->heapBase, sizeof(PlciRecord)));
  if (record == nullptr) return nullptr;
  std::memset(record, 0, sizeof *record);
  record->application = application;
  record->heap = application->heapBase;
  record->call = call;
  record->plci = call->callValue;
  record->next = application->plciList;
  application->plciList = record;
  return record;
}

PlciRecord* PlciFind(AppRecord* application, ULONG plci) {
  for (PlciRecord* record = application->plciList; record != nullptr; record = record->next) {
    if (record->plci == plci) return record;
  }
  return nullptr;
}

void PlciDestroy(AppRecord* application, PlciRecord* record) {
  if (L3CallRecord* call = record->call) {
    // A call can have passed to another application's record. Only the record the call points to
    // may end it; others just drop their pointer.
    if (call->plci == record) {
      if (call->callState != L3_U0) {
        L3CallStateMachine(call, L3_EV_RELEASE_REQUEST, 0);
      } else {
        L3ReleaseCall(call);
      }
      call->application = nullptr;
      call->plci = nullptr;
    }
    record->call = nullptr;
  }
  PlciFree(application, record);
}

void PlciFree(AppRecord* application, PlciRecord* record) {
  // While messages are being delivered the record stays linked and allocated, and is only marked
  // for deletion.
  if (application->delivering != 0) {
    record->state = PLCI_TO_DELETE;
    return;
  }
  PlciDelete(application, record);
}

void DisconnectOtherOffers(L3CallRecord* call, ULONG plci, USHORT reason) {
  for (USHORT id = 1; id <= CAL_MAX_APPLICATIONS; ++id) {
    AppRecord* application = AppFind(id);
    if (application == nullptr) continue;
    for (PlciRecord* record = application->plciList; record != nullptr; record = record->next) {
      // call->plci must already be the record that won the call, as this is what spares it.
      if (record->plci != plci || record == call->plci) continue;
      if (record->state != PLCI_OFFERED && record->state != PLCI_ALERTED) continue;
      record->state = PLCI_TAKEN_ELSEWHERE;
      // Without its call pointer the record can be destroyed later without touching the winner's
      // call.
      record->call = nullptr;
      CapiSendDisconnectInd(application, plci, reason);
    }
  }
}
