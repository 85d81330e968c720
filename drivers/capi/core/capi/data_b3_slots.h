// The DATA_B3 copy slots of an application: 21 places, each a DATA_B3_REQ
// followed by up to 2,048 data bytes, that keep a put's data alive until
// the application fetches its confirmation. A slot is free when the length
// word of its message is 0. Slots are taken and freed holding the stack
// mutex: takers hold the CAPI-layer lock as well, freers (a get) may not.
#pragma once

#include "capi/capi_message.h"
#include "ntdef.h"

inline constexpr ULONG DATA_B3_SLOT_COUNT = 21;

struct DataB3Slot {
  UCHAR message[CAPI_DATA_B3_MESSAGE_SIZE];
  UCHAR data[CAPI_MAX_B3_DATA];
};
static_assert(sizeof(DataB3Slot) == 2070);

struct DataB3Area {
  DataB3Slot slots[DATA_B3_SLOT_COUNT];
};

// From CapiAlloc, every slot free; null when the pool has no room.
DataB3Area* DataB3AreaCreate();
// 0 when the memory was not an area CapiAlloc handed out.
ULONG DataB3AreaFree(DataB3Area* area);

// Copies the message and `dataLength` bytes of data into the first free
// slot and points the copy's Data field at the slot's data; null when all
// slots are busy.
DataB3Slot* DataB3SlotTake(DataB3Area* area, const UCHAR* message, const UCHAR* data, USHORT dataLength);
void DataB3SlotRelease(DataB3Slot* slot);

// The first busy slot of this NCCI with this DataHandle is freed: two
// connections may use the same handles.
void DataB3SlotsConfirmed(DataB3Area* area, ULONG ncci, USHORT dataHandle);
// Every busy slot of this NCCI is freed.
void DataB3SlotsDisconnected(DataB3Area* area, ULONG ncci);

ULONG DataB3SlotsInUse(const DataB3Area* area);
