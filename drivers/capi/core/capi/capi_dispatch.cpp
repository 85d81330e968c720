#include "capi_dispatch.h"

#include <span>

#include "app_table.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_layer_lock.h"
#include "capi_layer_seams.h"
#include "entity_kick.h"
#include "ntctl/fatal.h"

namespace {

struct DispatchEntry {
  USHORT commandWord;
  const char* handlerName;
  // Null: accepted, nothing to do, answer 0.
  CapiRequestHandler CapiLayerSeams::*handler;
};

constexpr DispatchEntry kDispatchTable[] = {
    {CAPI_ALERT_REQ, "CapiAlertReq", &CapiLayerSeams::alertReq},
    {CAPI_CONNECT_REQ, "CapiConnectReq", &CapiLayerSeams::connectReq},
    {CAPI_DISCONNECT_REQ, "CapiDisconnectReq", &CapiLayerSeams::disconnectReq},
    {CAPI_LISTEN_REQ, "CapiListenReq", &CapiLayerSeams::listenReq},
    {CAPI_INFO_REQ, "CapiInfoReq", &CapiLayerSeams::infoReq},
    {CAPI_SELECT_B_PROTOCOL_REQ, "CapiSelectBProtocolReq", &CapiLayerSeams::selectBProtocolReq},
    {CAPI_CONNECT_B3_REQ, "CapiConnectB3Req", &CapiLayerSeams::connectB3Req},
    {CAPI_DISCONNECT_B3_REQ, "CapiDisconnectB3Req", &CapiLayerSeams::disconnectB3Req},
    {CAPI_DATA_B3_REQ, "CapiDataB3Req", &CapiLayerSeams::dataB3Req},
    {CAPI_RESET_B3_REQ, "CapiResetB3Req", &CapiLayerSeams::resetB3Req},
    {CAPI_MANUFACTURER_REQ, "CapiManufacturerReq", &CapiLayerSeams::manufacturerReq},
    {CAPI_CONNECT_RESP, "CapiConnectResp", &CapiLayerSeams::connectResp},
    {CAPI_CONNECT_ACTIVE_RESP, "CapiConnectActiveResp", &CapiLayerSeams::connectActiveResp},
    {CAPI_DISCONNECT_RESP, "CapiDisconnectResp", &CapiLayerSeams::disconnectResp},
    {CAPI_INFO_RESP, "INFO_RESP", nullptr},
    {CAPI_CONNECT_B3_RESP, "CapiConnectB3Resp", &CapiLayerSeams::connectB3Resp},
    {CAPI_CONNECT_B3_ACTIVE_RESP, "CapiConnectB3ActiveResp", &CapiLayerSeams::connectB3ActiveResp},
    {CAPI_DISCONNECT_B3_RESP, "CapiDisconnectB3Resp", &CapiLayerSeams::disconnectB3Resp},
    {CAPI_DATA_B3_RESP, "CapiDataB3Resp", &CapiLayerSeams::dataB3Resp},
    {CAPI_RESET_B3_RESP, "CapiResetB3Resp", &CapiLayerSeams::resetB3Resp},
    {CAPI_CONNECT_B3_T90_ACTIVE_RESP, "CONNECT_B3_T90_ACTIVE_RESP", nullptr},
    {CAPI_MANUFACTURER_RESP, "CapiManufacturerResp", &CapiLayerSeams::manufacturerResp},
};

const DispatchEntry* FindEntry(USHORT commandWord) {
  for (const DispatchEntry& entry : kDispatchTable) {
    if (entry.commandWord == commandWord) {
      return &entry;
    }
  }
  return nullptr;
}

USHORT Dispatch(AppRecord* application, const UCHAR* message, USHORT length) {
  CapiByteReader reader(std::span(message, length));
  const DispatchEntry* entry = FindEntry(reader.Word(CAPI_MSG_COMMAND));
  if (entry == nullptr) {
    return CAPI_UNKNOWN_NOTIFICATION;
  }
  if (entry->handler == nullptr) {
    return CAPI_NOERROR;
  }
  const CapiRequestHandler handler = capiLayerSeams.*(entry->handler);
  if (handler == nullptr) {
    ntctl::Fatal("CapiPutMessage: %s is not in the driver yet", entry->handlerName);
  }
  return handler(application, message, length);
}

}  // namespace

USHORT CapiPutMessage(USHORT applId, const UCHAR* message, USHORT length) {
  USHORT info;
  {
    CapiLayerLockScope lock;
    AppRecord* application = AppFind(applId);
    if (application == nullptr) {
      return CAPI_ILLEGAL_APPLICATION;
    }
    info = Dispatch(application, message, length);
  }
  EntityKick();
  return info;
}
