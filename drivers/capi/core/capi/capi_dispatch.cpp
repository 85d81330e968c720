#include "capi_dispatch.h"

#include <span>

#include "app_table.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_builders.h"
#include "capi_listen.h"
#include "capi_layer_lock.h"
#include "capi_layer_seams.h"
#include "entity_kick.h"
#include "ncci_requests.h"
#include "plci_requests.h"

namespace {

// How a request whose handler is not in the driver yet is answered.
enum class Unbuilt : UCHAR {
  Conf,          // its confirmation, with "not supported"
  DataB3Conf,    // DATA_B3_CONF with the request's data handle
  MfrConf,       // MANUFACTURER_CONF with the request's class
  Response,      // no confirmation: the put answers for it
};

struct DispatchEntry {
  USHORT commandWord;
  // Handled in the driver; null with no seam: accepted, nothing to do, 0.
  CapiRequestHandler handler;
  // Else the seam of the part that handles it.
  CapiRequestHandler CapiLayerSeams::*seam;
  Unbuilt unbuilt;
};

constexpr DispatchEntry kDispatchTable[] = {
    {CAPI_ALERT_REQ, CapiAlertReq, nullptr, Unbuilt::Conf},
    {CAPI_CONNECT_REQ, CapiConnectReq, nullptr, Unbuilt::Conf},
    {CAPI_DISCONNECT_REQ, CapiDisconnectReq, nullptr, Unbuilt::Conf},
    {CAPI_LISTEN_REQ, CapiListenReq, nullptr, Unbuilt::Conf},
    {CAPI_INFO_REQ, CapiInfoReq, nullptr, Unbuilt::Conf},
    {CAPI_SELECT_B_PROTOCOL_REQ, CapiSelectBProtocolReq, nullptr, Unbuilt::Conf},
    {CAPI_CONNECT_B3_REQ, CapiConnectB3Req, nullptr, Unbuilt::Conf},
    {CAPI_DISCONNECT_B3_REQ, CapiDisconnectB3Req, nullptr, Unbuilt::Conf},
    {CAPI_DATA_B3_REQ, CapiDataB3Req, nullptr, Unbuilt::DataB3Conf},
    {CAPI_RESET_B3_REQ, CapiResetB3Req, nullptr, Unbuilt::Conf},
    {CAPI_MANUFACTURER_REQ, nullptr, &CapiLayerSeams::manufacturerReq, Unbuilt::MfrConf},
    {CAPI_CONNECT_RESP, CapiConnectResp, nullptr, Unbuilt::Response},
    {CAPI_CONNECT_ACTIVE_RESP, CapiConnectActiveResp, nullptr, Unbuilt::Response},
    {CAPI_DISCONNECT_RESP, CapiDisconnectResp, nullptr, Unbuilt::Response},
    {CAPI_INFO_RESP, nullptr, nullptr, Unbuilt::Response},
    {CAPI_CONNECT_B3_RESP, CapiConnectB3Resp, nullptr, Unbuilt::Response},
    {CAPI_CONNECT_B3_ACTIVE_RESP, CapiConnectB3ActiveResp, nullptr, Unbuilt::Response},
    {CAPI_DISCONNECT_B3_RESP, CapiDisconnectB3Resp, nullptr, Unbuilt::Response},
    {CAPI_DATA_B3_RESP, CapiDataB3Resp, nullptr, Unbuilt::Response},
    {CAPI_RESET_B3_RESP, CapiResetB3Resp, nullptr, Unbuilt::Response},
    {CAPI_CONNECT_B3_T90_ACTIVE_RESP, nullptr, nullptr, Unbuilt::Response},
    {CAPI_MANUFACTURER_RESP, nullptr, &CapiLayerSeams::manufacturerResp, Unbuilt::Response},
};

const DispatchEntry* FindEntry(USHORT commandWord) {
  for (const DispatchEntry& entry : kDispatchTable) {
    if (entry.commandWord == commandWord) {
      return &entry;
    }
  }
  return nullptr;
}

// What the driver cannot do yet is refused as not supported; no request
// stops the machine. A response names a connection none of which exists.
USHORT AnswerNotSupported(const DispatchEntry& entry, AppRecord* application, CapiByteReader reader,
                          USHORT length) {
  constexpr USHORT kIdentEnd = 12;
  constexpr USHORT kMfrClassEnd = 18;
  const USHORT commandConf = static_cast<USHORT>(entry.commandWord + 0x0100);
  const USHORT number = reader.Word(CAPI_MSG_NUMBER);
  switch (entry.unbuilt) {
    case Unbuilt::Conf:
      if (length < kIdentEnd) return CAPI_ILLEGAL_PARAMETER_CODING;
      CapiSendConf(application, number, commandConf, reader.Dword(8), CAPI_FACILITY_NOT_SUPPORTED);
      return CAPI_NOERROR;
    case Unbuilt::DataB3Conf:
      if (length < CAPI_DATA_B3_MESSAGE_SIZE) return CAPI_ILLEGAL_COMMAND;
      CapiSendDataB3Conf(application, reader.Dword(CAPI_DATA_B3_NCCI), number, reader.Word(CAPI_DATA_B3_DATA_HANDLE),
                         CAPI_FACILITY_NOT_SUPPORTED);
      return CAPI_NOERROR;
    case Unbuilt::MfrConf:
      if (length < kMfrClassEnd) return CAPI_ILLEGAL_PARAMETER_CODING;
      CapiSendManufacturerConf(application, number, reader.Dword(8), reader.Word(16), nullptr, 0);
      return CAPI_NOERROR;
    case Unbuilt::Response:
      break;
  }
  return CAPI_ILLEGAL_IDENTIFIER;
}

USHORT Dispatch(AppRecord* application, const UCHAR* message, USHORT length) {
  CapiByteReader reader(std::span(message, length));
  const DispatchEntry* entry = FindEntry(reader.Word(CAPI_MSG_COMMAND));
  if (entry == nullptr) {
    return CAPI_UNKNOWN_NOTIFICATION;
  }
  if (entry->handler != nullptr) {
    return entry->handler(application, message, length);
  }
  if (entry->seam == nullptr) {
    return CAPI_NOERROR;
  }
  const CapiRequestHandler handler = capiLayerSeams.*(entry->seam);
  if (handler == nullptr) {
    return AnswerNotSupported(*entry, application, reader, length);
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
