// Putting and getting CAPI messages, with the DATA_B3 copy slots.
#include <span>

#include "app_table.h"
#include "basetsd.h"
#include "cal_operations.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_dispatch.h"
#include "capi_layer_lock.h"
#include "data_b3_slots.h"

namespace {

struct TakeRequest {
  CalContext* context;
  CalMessageTaker taker;
  PVOID takerContext;
};

// A fetched confirmation or disconnection frees the slots whose data the
// driver no longer needs.
void FreeSlotsOf(CalContext* context, USHORT applId, const UCHAR* message) {
  DataB3Area* area = context->dataB3Areas[applId - 1];
  if (area == nullptr) {
    return;
  }
  CapiByteReader reader(std::span(message, CAPI_MSG_HEADER_SIZE + 6));
  const USHORT commandWord = reader.Word(CAPI_MSG_COMMAND);
  if (commandWord == CAPI_DATA_B3_CONF) {
    DataB3SlotsConfirmed(area, reader.Dword(CAPI_DATA_B3_NCCI), reader.Word(CAPI_DATA_B3_CONF_DATA_HANDLE));
  } else if (commandWord == CAPI_DISCONNECT_B3_CONF || commandWord == CAPI_DISCONNECT_B3_IND) {
    DataB3SlotsDisconnected(area, reader.Dword(CAPI_DATA_B3_NCCI));
  }
}

USHORT TakeThroughCaller(PVOID requestContext, AppRecord* application, UCHAR* message) {
  auto* request = static_cast<TakeRequest*>(requestContext);
  const USHORT info = request->taker(request->takerContext, message);
  if (info == CAPI_NOERROR) {
    FreeSlotsOf(request->context, application->applId, message);
  }
  return info;
}

USHORT PutDataB3Copy(CalContext* context, USHORT applId, const UCHAR* message, USHORT length, const UCHAR* data) {
  // The handler takes exactly 22 bytes; the copy must not cut a longer
  // request down to a valid one.
  if (length != CAPI_DATA_B3_MESSAGE_SIZE) {
    return CAPI_ILLEGAL_COMMAND;
  }
  DataB3Area* area = applId == 0 || applId > CAL_MAX_APPLICATIONS ? nullptr : context->dataB3Areas[applId - 1];
  if (area == nullptr) {
    return CAPI_ILLEGAL_APPLICATION;
  }
  CapiByteReader reader(std::span(message, length));
  const USHORT dataLength = reader.Word(CAPI_DATA_B3_DATA_LENGTH);
  // A slot holds 2,048 bytes; a longer block is refused before any copy.
  if (dataLength > CAPI_MAX_B3_DATA) {
    return CAPI_DATA_LENGTH_NOT_SUPPORTED;
  }
  const UCHAR* source = data != nullptr ? data : static_cast<const UCHAR*>(UlongToPtr(reader.Dword(CAPI_DATA_B3_DATA)));
  DataB3Slot* slot = DataB3SlotTake(area, message, source, dataLength);
  if (slot == nullptr) {
    return CAPI_QUEUE_FULL;
  }
  const USHORT info = CapiPutMessage(applId, slot->message, CAPI_DATA_B3_MESSAGE_SIZE);
  if (info != CAPI_NOERROR) {
    DataB3SlotRelease(slot);
  }
  return info;
}

}  // namespace

USHORT CAL_PutMessage(CalContext* context, const UCHAR* message, USHORT length, const UCHAR* data, BOOLEAN copy) {
  CapiByteReader reader(std::span(message, length));
  const USHORT claimed = reader.Word(CAPI_MSG_LENGTH);
  const USHORT applId = reader.Word(CAPI_MSG_APPL_ID);
  if (reader.Short() || claimed < CAPI_MSG_HEADER_SIZE || claimed > length) {
    return CAPI_ILLEGAL_COMMAND;
  }
  // The slot is taken, used and given back inside one hold of the lock, so
  // no other put sees it half filled.
  CapiLayerLockScope lock;
  if (copy && reader.Word(CAPI_MSG_COMMAND) == CAPI_DATA_B3_REQ) {
    return PutDataB3Copy(context, applId, message, claimed, data);
  }
  return CapiPutMessage(applId, message, claimed);
}

USHORT CAL_TakeMessage(CalContext* context, USHORT applId, CalMessageTaker taker, PVOID takerContext) {
  TakeRequest request{context, taker, takerContext};
  return AppQueueTake(applId, TakeThroughCaller, &request);
}

USHORT CAL_GetMessage(CalContext* context, USHORT applId, const UCHAR** message) {
  return CAL_TakeMessage(
      context, applId,
      [](PVOID out, const UCHAR* next) -> USHORT {
        *static_cast<const UCHAR**>(out) = next;
        return CAPI_NOERROR;
      },
      message);
}
