/*
 * Brings a put from an application to its handler. CapiPutMessage finds the application's record
 * and Dispatch matches the command word against a fixed table, whose row names the handler that
 * gives the put's answer. Look-up and handler run under one hold of the CAPI-layer lock, so no
 * up-call can change the record between them. The stack thread and workers are kicked only after
 * the lock is released.
 */
#include "capi_dispatch.h"

#include <span>

#include "app_table.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_listen.h"
#include "capi_layer_lock.h"
#include "capi_layer_seams.h"
#include "entity_kick.h"
#include "mfr_request.h"
#include "ncci_requests.h"
#include "plci_requests.h"

namespace {

struct DispatchEntry {
  USHORT commandWord;
  // Null: accepted, nothing to do.
  CapiRequestHandler handler;
};

// A new request needs a row here, or its put is answered with CAPI_UNKNOWN_NOTIFICATION. The table
// is searched from the top, so a command word listed twice would reach its first row only.
constexpr DispatchEntry kDispatchTable[] = {
    {CAPI_ALERT_REQ, CapiAlertReq},
    {CAPI_CONNECT_REQ, CapiConnectReq},
    {CAPI_DISCONNECT_REQ, CapiDisconnectReq},
    {CAPI_LISTEN_REQ, CapiListenReq},
    {CAPI_INFO_REQ, CapiInfoReq},
    {CAPI_SELECT_B_PROTOCOL_REQ, CapiSelectBProtocolReq},
    {CAPI_CONNECT_B3_REQ, CapiConnectB3Req},
    {CAPI_DISCONNECT_B3_REQ, CapiDisconnectB3Req},
    {CAPI_DATA_B3_REQ, CapiDataB3Req},
    {CAPI_RESET_B3_REQ, CapiResetB3Req},
    {CAPI_MANUFACTURER_REQ, CapiManufacturerReq},
    {CAPI_CONNECT_RESP, CapiConnectResp},
    {CAPI_CONNECT_ACTIVE_RESP, CapiConnectActiveResp},
    {CAPI_DISCONNECT_RESP, CapiDisconnectResp},
    {CAPI_INFO_RESP, nullptr},
    {CAPI_CONNECT_B3_RESP, CapiConnectB3Resp},
    {CAPI_CONNECT_B3_ACTIVE_RESP, CapiConnectB3ActiveResp},
    {CAPI_DISCONNECT_B3_RESP, CapiDisconnectB3Resp},
    {CAPI_DATA_B3_RESP, CapiDataB3Resp},
    {CAPI_RESET_B3_RESP, CapiResetB3Resp},
    {CAPI_CONNECT_B3_T90_ACTIVE_RESP, nullptr},
    {CAPI_MANUFACTURER_RESP, CapiManufacturerResp},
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
  return entry->handler(application, message, length);
}

}  // namespace

USHORT CapiPutMessage(USHORT applId, const UCHAR* message, USHORT length) {
  // Declared outside the block because the answer must outlive the lock's scope.
  USHORT info;
  {
    CapiLayerLockScope lock;
    AppRecord* application = AppFind(applId);
    if (application == nullptr) {
      return CAPI_ILLEGAL_APPLICATION;
    }
    info = Dispatch(application, message, length);
  }
  // The scope above has ended, so the lock is not held here. An unknown ApplID has already
  // returned without a kick.
  EntityKick();
  return info;
}
