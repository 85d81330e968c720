/*
 * Lends out the copy slots of an area and takes them back singly, by confirmed handle or for a
 * whole connection. The length word of the copied message doubles as the busy mark, so copying a
 * message in claims the slot and clearing that word frees it.
 */
#include "data_b3_slots.h"

#include "basetsd.h"
#include "capi/capi_bytes.h"
#include "capi_alloc.h"
#include "memory_routines.h"
#include "stack_mutex.h"

namespace {

bool InUse(const DataB3Slot& slot) { return CapiByteReader(slot.message).Word(CAPI_MSG_LENGTH) != 0; }

void MarkFree(DataB3Slot& slot) { CapiByteWriter(slot.message).Word(CAPI_MSG_LENGTH, 0); }

}  // namespace

DataB3Area* DataB3AreaCreate() {
  auto* area = static_cast<DataB3Area*>(CapiAlloc(sizeof(DataB3Area)));
  if (area != nullptr) {
    // Only the length words are set; the other bytes stay as the pool delivered them.
    for (DataB3Slot& slot : area->slots) {
      MarkFree(slot);
    }
  }
  return area;
}

ULONG DataB3AreaFree(DataB3Area* area) { return CapiFree(area); }

DataB3Slot* DataB3SlotTake(DataB3Area* area, const UCHAR* message, const UCHAR* data, USHORT dataLength) {
  StackMutexAcquire();
  DataB3Slot* taken = nullptr;
  for (DataB3Slot& slot : area->slots) {
    if (!InUse(slot)) {
      taken = &slot;
      break;
    }
  }
  if (taken != nullptr) {
    // This copy claims the slot, so the message must carry a length other than 0. `dataLength`
    // must fit the slot's data array.
    MemCopy(taken->message, message, CAPI_DATA_B3_MESSAGE_SIZE);
    if (dataLength != 0) {
      MemCopy(taken->data, data, dataLength);
    }
    CapiByteWriter copy(taken->message);
    // The copy is the driver's own: its address is set here, never in the
    // caller's buffer. Slots come from the pool, below 4 GiB.
    copy.Dword(CAPI_DATA_B3_DATA, PtrToUlongChecked(taken->data));
  }
  StackMutexRelease();
  return taken;
}

void DataB3SlotRelease(DataB3Slot* slot) {
  StackMutexAcquire();
  MarkFree(*slot);
  StackMutexRelease();
}

void DataB3SlotsConfirmed(DataB3Area* area, ULONG ncci, USHORT dataHandle) {
  StackMutexAcquire();
  for (DataB3Slot& slot : area->slots) {
    CapiByteReader message(slot.message);
    // A freed slot keeps its old NCCI and handle, so without the InUse test it could match in
    // place of the busy one.
    if (InUse(slot) && message.Dword(CAPI_DATA_B3_NCCI) == ncci &&
        message.Word(CAPI_DATA_B3_DATA_HANDLE) == dataHandle) {
      MarkFree(slot);
      // One confirmation frees one slot, even if the same handle is in use twice on this
      // connection.
      break;
    }
  }
  StackMutexRelease();
}

void DataB3SlotsDisconnected(DataB3Area* area, ULONG ncci) {
  StackMutexAcquire();
  // No early exit here, since a connection can hold several slots at once.
  for (DataB3Slot& slot : area->slots) {
    if (InUse(slot) && CapiByteReader(slot.message).Dword(CAPI_DATA_B3_NCCI) == ncci) {
      MarkFree(slot);
    }
  }
  StackMutexRelease();
}

ULONG DataB3SlotsInUse(const DataB3Area* area) {
  ULONG count = 0;
  for (const DataB3Slot& slot : area->slots) {
    count += InUse(slot) ? 1 : 0;
  }
  return count;
}
