/*
 * Carries out the application's B3 messages: each handler checks the length, finds the PLCI or
 * NCCI, checks the state and, where the stack is concerned, posts a primitive to its top entity. A
 * request's errors mostly travel in its confirmation while the put returns 0; a response has no
 * confirmation and returns them directly. CONNECT_B3_REQ hangs a CAPI record on the connection,
 * and DISCONNECT_B3_RESP takes it off again. Connect and disconnect change the state under the
 * connection's lock and post only after leaving it.
 */
#include "ncci_requests.h"

#include <initializer_list>
#include <span>

#include "app_table.h"
#include "b_protocol_table.h"
#include "basetsd.h"
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_builders.h"
#include "capi_params.h"
#include "connection_stack.h"
#include "entity_worker.h"
#include "l3_call_record.h"
#include "ncci.h"
#include "plci.h"
#include "sync_call.h"
#include "sync_wrappers.h"

namespace {

// The ident fills bytes 8 to 11, so the parameters start at 12. The handlers' minimum lengths are
// built on this: 13 is the fixed part and the length byte of one struct.
constexpr USHORT kIdent = 8;
constexpr USHORT kFirstParameter = 12;
// Bit 9 of the info mask: B3 may connect before the call is active.
constexpr ULONG INFO_MASK_EARLY_B3 = 0x0200;

struct Request {
  AppRecord* application;
  CapiByteReader reader;
  USHORT number;
  ULONG ident;
  const UCHAR* message;
  USHORT length;
};

// The caller has checked that at least 12 bytes are there, which covers the message number and the
// ident.
Request Read(AppRecord* application, const UCHAR* message, USHORT length) {
  CapiByteReader reader(std::span(message, length));
  return {application, reader, reader.Word(CAPI_MSG_NUMBER), reader.Dword(kIdent), message, length};
}

void Conf(const Request& request, USHORT commandWord, ULONG ident, USHORT info) {
  CapiSendConf(request.application, request.number, commandWord, ident, info);
}

// The struct at `offset`; empty when the message ends before it.
StructRef StructAt(const Request& request, USHORT offset) {
  StructRef ref{};
  if (offset < request.length) CapiGetStructs(request.message + offset, request.length - offset, &ref, 1);
  return ref;
}

bool StateIn(const NcciCapiRecord* capi, std::initializer_list<USHORT> states) {
  for (USHORT state : states) {
    if (capi->state == state) return true;
  }
  return false;
}

// An NCPI beyond the end of the message counts as an empty struct. `value` is the reject word of a
// CONNECT_B3_RESP and 0 for the requests.
InfoBlock* Block(const Request& request, USHORT value, USHORT ncpiOffset) {
  const StructRef ncpi = StructAt(request, ncpiOffset);
  return BuildInfoBlock(request.application, value, &ncpi);
}

void PostDown(NcciRecord* record, USHORT primitive, const void* data) {
  SyncEntityPost(NcciTopEntity(record), record, primitive, reinterpret_cast<ULONG_PTR>(data));
}

// The call must have its B channel already, and the application must have asked for early B3 in
// its listen mask.
bool EarlyB3Allowed(const PlciRecord* plci) {
  return plci->call != nullptr && plci->call->bChannel != 0 && (plci->application->listenInfoMask & INFO_MASK_EARLY_B3) != 0;
}

}  // namespace

USHORT CapiSelectBProtocolReq(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < 13) return CAPI_ILLEGAL_PARAMETER_CODING;
  const Request request = Read(application, message, length);
  PlciRecord* plci = PlciFind(application, request.ident);
  if (plci == nullptr) {
    Conf(request, CAPI_SELECT_B_PROTOCOL_CONF, request.ident, CAPI_ILLEGAL_IDENTIFIER);
    return CAPI_NOERROR;
  }
  // A CAPI record means that B3 is in use, and the protocols under it can no longer be changed.
  if (plci->connection != nullptr && plci->connection->capiRecord != nullptr) {
    Conf(request, CAPI_SELECT_B_PROTOCOL_CONF, request.ident, CAPI_WRONG_STATE);
    return CAPI_NOERROR;
  }
  if (plci->connection != nullptr) BchStackDestroy(plci, plci->call, 0);
  BProtocolParams selected{};
  const USHORT info = BProtocolParse(StructAt(request, kFirstParameter), &selected);
  Conf(request, CAPI_SELECT_B_PROTOCOL_CONF, request.ident, info);
  // The confirmation has already told the application of the error; the PLCI keeps its former
  // protocols.
  if (info != CAPI_NOERROR) return CAPI_NOERROR;
  // Stored before the stack is created, which gets its protocols through the PLCI. Without a call
  // the selection is only stored.
  plci->bProtocol = selected;
  if (plci->call != nullptr) BchStackCreate(plci, plci->call);
  return CAPI_NOERROR;
}

USHORT CapiConnectB3Req(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < 13) return CAPI_ILLEGAL_COMMAND;
  const Request request = Read(application, message, length);
  PlciRecord* plci = PlciFind(application, request.ident);
  USHORT info = CAPI_NOERROR;
  // The first check that fails decides the info value. NcciBuildConfig adds the last one: it
  // refuses a connection that has a CAPI record already.
  if (plci == nullptr) {
    info = CAPI_ILLEGAL_IDENTIFIER;
  } else if (plci->state != PLCI_ACTIVE && !EarlyB3Allowed(plci)) {
    info = CAPI_WRONG_STATE;
  } else if (plci->connection == nullptr) {
    info = CAPI_OUT_OF_NCCI;
  }
  NcciCapiRecord* capi = nullptr;
  if (info == CAPI_NOERROR) info = NcciBuildConfig(plci->connection, &capi);
  if (info != CAPI_NOERROR) {
    // A failure is confirmed with the PLCI from the request, as there is no NCCI to name; a
    // success below carries the new NCCI.
    Conf(request, CAPI_CONNECT_B3_CONF, request.ident, info);
    return CAPI_NOERROR;
  }
  NcciRecord* record = plci->connection;
  {
    ConnectionLockScope lock(record);
    capi->state = NCCI_CONNECT_REQ_PENDING;
    // These two protocols are confirmed only when the layer answers, so EstablishReqConf needs the
    // message number later. With protocol 0 a request numbered 5 is confirmed here at once; with
    // protocol 2 the 5 is saved.
    if (capi->b3Protocol == 1 || capi->b3Protocol == 2) {
      capi->savedMessageNumber = request.number;
    } else {
      capi->state = NCCI_CONNECT_CONF_SENT;
      Conf(request, CAPI_CONNECT_B3_CONF, capi->ncci, CAPI_NOERROR);
    }
  }
  // The state is set by now, so an answer from the worker finds it in place.
  PostDown(record, BL_ESTABLISH_REQ, Block(request, 0, kFirstParameter));
  return CAPI_NOERROR;
}

USHORT CapiConnectB3Resp(AppRecord* application, const UCHAR* message, USHORT length) {
  // 15 is the fixed 12 bytes, the reject word and the length byte of the NCPI.
  if (length < 15) return CAPI_ILLEGAL_COMMAND;
  const Request request = Read(application, message, length);
  NcciCapiRecord* capi = NcciFind(application, request.ident);
  if (capi == nullptr) return CAPI_ILLEGAL_IDENTIFIER;
  NcciRecord* record = capi->connection;
  CapiByteReader reader = request.reader;
  const USHORT reject = reader.Word(kFirstParameter);
  {
    ConnectionLockScope lock(record);
    if (capi->state != NCCI_CONNECT_IND_SENT) return CAPI_WRONG_STATE;
    // A rejection moves the state on too. The stack learns of it from the reject value in the
    // block posted below.
    capi->state = NCCI_CONNECT_RESP_ACCEPTED;
    // A soft-modem connection is up once the modems have connected: the
    // modem's confirmation brings the one CONNECT_B3_ACTIVE_IND, with rate
    // and protocol in its NCPI.
    if (reject == 0 && capi->b3Protocol == 0 && record->levels[1] != ENTITY_SWM) {
      // Active before the stack hears of the acceptance: DataInd would hand back a frame that came
      // in between.
      capi->state = NCCI_ACTIVE;
      CapiSendB3Ind(application, CAPI_CONNECT_B3_ACTIVE_IND, capi->ncci, nullptr);
    }
  }
  PostDown(record, BL_ESTABLISH_RESP, Block(request, reject, kFirstParameter + 2));
  return CAPI_NOERROR;
}

// Only the NCCI is checked. The state became active when the indication was sent, so nothing is
// left to do.
USHORT CapiConnectB3ActiveResp(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < 12) return CAPI_ILLEGAL_COMMAND;
  const Request request = Read(application, message, length);
  return NcciFind(application, request.ident) == nullptr ? CAPI_ILLEGAL_IDENTIFIER : CAPI_NOERROR;
}

USHORT CapiDisconnectB3Req(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < 13) return CAPI_ILLEGAL_COMMAND;
  const Request request = Read(application, message, length);
  NcciCapiRecord* capi = NcciFind(application, request.ident);
  if (capi == nullptr) {
    Conf(request, CAPI_DISCONNECT_B3_CONF, request.ident, CAPI_ILLEGAL_IDENTIFIER);
    return CAPI_NOERROR;
  }
  NcciRecord* record = capi->connection;
  bool passDown = false;
  USHORT info = CAPI_NOERROR;
  {
    ConnectionLockScope lock(record);
    // The numbers are NcciState values. A second request finds 7 or 8, a release already under
    // way, and is refused.
    if (!StateIn(capi, {1, 2, 3, 5, 6})) {
      info = CAPI_WRONG_STATE;
    } else if (capi->transparentB1 != 0 && capi->outstanding > 0) {
      // A transparent channel has no frames to cut: the release waits for
      // the last block to be confirmed.
      capi->state = NCCI_RELEASE_WAITS_FOR_DATA;
    } else {
      capi->state = NCCI_RELEASE_PASSED_DOWN;
      passDown = true;
    }
    // Queued while the lock is held and before the release is posted, so the application gets its
    // confirmation ahead of DISCONNECT_B3_IND. This holds for a waiting release as well, since
    // DataConf needs the same lock.
    Conf(request, CAPI_DISCONNECT_B3_CONF, capi->ncci, info);
  }
  if (passDown) PostDown(record, BL_RELEASE_REQ, Block(request, 0, kFirstParameter));
  return CAPI_NOERROR;
}

USHORT CapiDisconnectB3Resp(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < 12) return CAPI_ILLEGAL_COMMAND;
  const Request request = Read(application, message, length);
  NcciRecord* record = NcciFindByNcci(request.ident);
  // A connection that is already gone needs no answer, so this counts as success.
  if (record == nullptr) return CAPI_NOERROR;
  NcciCapiRecord* capi = record->capiRecord;
  if (capi == nullptr || capi->application != application) return CAPI_ILLEGAL_IDENTIFIER;
  {
    ConnectionLockScope lock(record);
    if (capi->state != NCCI_DISCONNECT_IND_SENT) return CAPI_WRONG_STATE;
    // `capi` is gone after this. The scope can still release its lock because the mutex lies in
    // the connection record.
    NcciFreeConfig(capi);
  }
  // Descriptors the application still holds for this connection are given up here: with the CAPI
  // record gone, a DATA_B3_RESP would no longer find the NCCI.
  SyncBufferFreeOwner(record, application->descriptors, application->descriptorCount);
  // A record bound to a stack stays for the stack's lifetime and can take another B3 connection;
  // others go back to the pool with their last use.
  if (record->stackBound == 0) {
    if (record->plci != nullptr) record->plci->connection = nullptr;
    NcciFree(record);
  }
  return CAPI_NOERROR;
}

USHORT CapiResetB3Req(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < 13) return CAPI_ILLEGAL_COMMAND;
  const Request request = Read(application, message, length);
  NcciCapiRecord* capi = NcciFind(application, request.ident);
  if (capi == nullptr) {
    Conf(request, CAPI_RESET_B3_CONF, request.ident, CAPI_ILLEGAL_IDENTIFIER);
    return CAPI_NOERROR;
  }
  if (capi->state != NCCI_ACTIVE) {
    Conf(request, CAPI_RESET_B3_CONF, capi->ncci, CAPI_WRONG_STATE);
    return CAPI_NOERROR;
  }
  // The state stays active. The application learns of the finished reset from RESET_B3_IND, which
  // ResetConfOrInd sends.
  PostDown(capi->connection, BL_RESET_REQ, Block(request, 0, kFirstParameter));
  Conf(request, CAPI_RESET_B3_CONF, capi->ncci, CAPI_NOERROR);
  return CAPI_NOERROR;
}

USHORT CapiResetB3Resp(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < 12) return CAPI_ILLEGAL_COMMAND;
  const Request request = Read(application, message, length);
  NcciCapiRecord* capi = NcciFind(application, request.ident);
  if (capi == nullptr) return CAPI_ILLEGAL_IDENTIFIER;
  PostDown(capi->connection, BL_RESET_RESP, nullptr);
  return CAPI_NOERROR;
}

USHORT CapiDataB3Req(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length != CAPI_DATA_B3_MESSAGE_SIZE) return CAPI_ILLEGAL_COMMAND;
  const Request request = Read(application, message, length);
  CapiByteReader reader = request.reader;
  const USHORT dataLength = reader.Word(CAPI_DATA_B3_DATA_LENGTH);
  const USHORT handle = reader.Word(CAPI_DATA_B3_DATA_HANDLE);
  const USHORT flags = reader.Word(CAPI_DATA_B3_FLAGS);
  // Puts the error into a DATA_B3_CONF with the request's own handle and returns 0 for the put.
  auto refuse = [&](USHORT info) {
    CapiSendDataB3Conf(application, request.ident, request.number, handle, info);
    return CAPI_NOERROR;
  };
  NcciCapiRecord* capi = NcciFind(application, request.ident);
  if (capi == nullptr) return refuse(CAPI_ILLEGAL_IDENTIFIER);
  // The application may have sent this before it read DISCONNECT_B3_IND; the block is dropped
  // without a confirmation.
  if (capi->state == NCCI_DISCONNECT_IND_SENT) return CAPI_NOERROR;
  if (capi->state != NCCI_ACTIVE) return refuse(CAPI_WRONG_STATE);
  // With seven blocks unconfirmed the eighth is turned away by the put itself. No confirmation
  // follows, so the application can send the same message again.
  if (capi->outstanding >= NCCI_DATA_WINDOW) return CAPI_QUEUE_FULL;
  if (dataLength == 0 || dataLength > application->maxBDataLen) return refuse(CAPI_DATA_LENGTH_NOT_SUPPORTED);
  // Flags up to 0x1F pass; 0x20 and above are refused.
  if (flags >= 0x20) return refuse(CAPI_FLAGS_NOT_SUPPORTED);
  const DataB3Request words{static_cast<UCHAR*>(UlongToPtr(reader.Dword(CAPI_DATA_B3_DATA))), dataLength,
                            request.number, handle, flags};
  // DataConf runs under this lock too, so a confirmation cannot change the CAPI record while the
  // block is being queued.
  ConnectionLockScope lock(capi->connection);
  return EntityDataRequest(capi, words);
}

USHORT CapiDataB3Resp(AppRecord* application, const UCHAR* message, USHORT length) {
  if (length < 14) return CAPI_ILLEGAL_COMMAND;
  const Request request = Read(application, message, length);
  NcciCapiRecord* capi = NcciFind(application, request.ident);
  if (capi == nullptr) return CAPI_ILLEGAL_IDENTIFIER;
  // Active up to DISCONNECT_B3_IND sent: frames delivered before a release may be answered during
  // and after it, which brings their descriptors back.
  if (!StateIn(capi, {5, 6, 7, 8, 9})) return CAPI_WRONG_STATE;
  CapiByteReader reader = request.reader;
  const USHORT handle = reader.Word(kFirstParameter);
  NcciRecord* record = capi->connection;
  BufferDescriptor* descriptor = SyncRun("SyncBufferFindByHandle", BufferFindByHandle, application->descriptors,
                                         application->descriptorCount, record, handle);
  if (descriptor == nullptr) return CAPI_ILLEGAL_PARAMETER_CODING;
  PostDown(record, BL_DATA_RESP, descriptor);
  return CAPI_NOERROR;
}
