/*
 * Turns each message for a connection into a step on its channel context, then offers queued send
 * data to the adapter and, once a pending release finds the queue empty, starts the disconnect. A
 * nonzero result from one of these steps skips the rest and goes to the adapter's releaseRequest,
 * so an error code is also a normal way to end a connection. The Bch callbacks change the same
 * context from the adapter's side and post to the entities above and below. BL_ACTIVATE has to
 * come first, because it picks and clears the context.
 */
#include "swm_entity.h"

#include <cstring>

#include "app_table.h"
#include "capi_params.h"
#include "entity_dispatch.h"
#include "entity_worker.h"
#include "fax_adapter.h"
#include "heap.h"
#include "l3_call_record.h"
#include "mdm_adapter.h"
#include "ncci.h"
#include "ncci_record.h"
#include "plci.h"
#include "sync_wrappers.h"

namespace {

constexpr USHORT B1_FAX = 4;
constexpr ULONG SWM_LEVEL = 1;

// One per B channel.
SwmChannelContext channels[2];

const SwmAdapter* AdapterOf(const SwmChannelContext* context) {
  return (context->modeFlags & SWM_MODE_DATA_MODEM) != 0 ? &kDataModemAdapter : &kFaxAdapter;
}

void PostUp(SwmChannelContext* context, USHORT primitive, ULONG_PTR data) {
  SyncEntityPost(context->entityAbove, context->connection, primitive, data);
}

// No worker takes an info block any more while the stack is going: the
// connection's end (a fax call cleared by the network just after its last
// page) still reaches the entity above with its NCPI, at once; any other
// block goes back to the application's heap.
void PostInfoUp(SwmChannelContext* context, USHORT primitive, InfoBlock* block) {
  const auto data = reinterpret_cast<ULONG_PTR>(block);
  if (SyncEntityPost(context->entityAbove, context->connection, primitive, data)) return;
  if (primitive == BL_RELEASE_IND && context->connection->worker == nullptr)
    EntitySend(context->entityAbove, context->connection, primitive, data);
  else
    SyncHeapFree(block);
}

void PostDown(SwmChannelContext* context, USHORT primitive, ULONG_PTR data) {
  SyncEntityPost(context->entityBelow, context->connection, primitive, data);
}

void FreeInfoBlock(ULONG_PTR data) { SyncHeapFree(reinterpret_cast<void*>(data)); }

// The content starts after the length byte. A null, empty or overlong NCPI leaves the structure
// empty, so the reason still goes up: 112 content bytes pass, 113 do not.
InfoBlock* ReasonBlock(SwmChannelContext* context, USHORT reason, const UCHAR* ncpi) {
  StructRef structure{};
  if (ncpi != nullptr && ncpi[0] != 0 && ncpi[0] <= SWM_NCPI_MAX) structure = {ncpi[0], ncpi + 1};
  return BuildInfoBlock(context->connection->bufferOwner, reason, &structure);
}

USHORT FaxResolutionWord(const FaxBlock& fax) {
  return fax.length >= FAX_BLOCK_HEADER + 2 ? static_cast<USHORT>(fax.b3Config[0] | fax.b3Config[1] << 8) : 0;
}

USHORT ModeOf(const NcciRecord* connection) {
  const bool fax = connection->bProtocol.b1 == B1_FAX;
  USHORT mode = fax ? 0 : SWM_MODE_DATA_MODEM;
  const L3CallRecord* call = connection->plci != nullptr ? connection->plci->call : nullptr;
  if (call != nullptr && call->direction == 0) mode |= SWM_MODE_ANSWERING;
  // This configuration bit makes an answered fax call take the calling side.
  if (fax && (FaxResolutionWord(connection->bProtocol.fax) & FAX_RESOLUTION_CONFIG_2000) != 0)
    mode &= static_cast<USHORT>(~SWM_MODE_ANSWERING);
  return mode;
}

USHORT Activate(SwmChannelContext*& context, NcciRecord* connection, ULONG_PTR) {
  if (connection->bChannel != 1 && connection->bChannel != 2) return 0;
  context = &channels[connection->bChannel - 1];
  // Clears the queue, counters and flags of the channel's previous connection, so it has to run
  // before the fields and the heap are set up.
  std::memset(context, 0, sizeof *context);
  connection->softModemContext = context;
  context->connection = connection;
  context->entityBelow = StackBindingBelow(connection->binding, SWM_LEVEL);
  context->entityAbove = StackBindingAbove(connection->binding, SWM_LEVEL);
  context->maxDataLength = connection->bufferOwner->maxBDataLen;
  context->modemBlock = &connection->bProtocol.modem;
  context->faxBlock = &connection->bProtocol.fax;
  context->modeFlags = ModeOf(connection);
  HeapInit(context->heap, SWM_HEAP_SIZE, HEAP_NUMBER_SOFT_MODEM);
  return 0;
}

// A shutdown while active (the call was cleared) ends the connection
// through the adapter, which clears active as it reports the end: so the
// application still gets the connection's NCPI.
USHORT Shutdown(SwmChannelContext* context, ULONG_PTR) { return context->active != 0 ? SWM_ERR_STATE : 0; }

USHORT Establish(SwmChannelContext* context, ULONG_PTR data) {
  if (NcciCapiRecord* capi = context->connection->capiRecord; capi != nullptr) capi->dataHandleCounter = 0;
  // Set before the connect call, because BchDisconnectIndication reports an end only while active
  // is set: a connection the adapter refuses still gets its BL_RELEASE_IND.
  context->active = 1;
  context->dataAllowed = 1;
  const USHORT error =
      (context->modeFlags & SWM_MODE_DATA_MODEM) != 0
          ? MDM_ConnectRequest(context, context->modeFlags, context->maxDataLength, context->modemBlock)
          : FaxConnectRequest(context, context->modeFlags, context->maxDataLength, context->faxBlock);
  FreeInfoBlock(data);
  return error;
}

USHORT PassUp(SwmChannelContext* context, USHORT primitive, ULONG_PTR data) {
  PostUp(context, primitive, data);
  return 0;
}

// With nothing queued the connection ends at once, except a fax call that
// was given pages: it ends its document through the adapter and sends them
// before it ends.
USHORT ReleaseReq(SwmChannelContext* context, ULONG_PTR data) {
  FreeInfoBlock(data);
  context->releasePending = 1;
  // queuedRequests counts accepted blocks and is not lowered as they leave, so it still shows that
  // pages were given when the queue is empty.
  const bool documentToEnd = (context->modeFlags & SWM_MODE_DATA_MODEM) == 0 && context->queuedRequests != 0;
  // The error ends the connection in this same pass. With blocks still queued, the 0 leaves the
  // end to ReleaseStep, after SendPump has handed over the last one.
  return context->sendQueue == nullptr && !documentToEnd ? SWM_ERR_STATE : 0;
}

USHORT ResetReq(SwmChannelContext* context, ULONG_PTR data) {
  context->dataAllowed = 0;
  // The value 1 is a plain marker and no pointer, so it must not reach FreeInfoBlock. Both errors
  // end the connection.
  if (data == 1) return SWM_ERR_RESET_DATA;
  FreeInfoBlock(data);
  return SWM_ERR_STATE;
}

USHORT DataInd(SwmChannelContext* context, ULONG_PTR data) {
  auto* descriptor = reinterpret_cast<BufferDescriptor*>(data);
  USHORT error = 0;
  if (context->active != 0)
    error = AdapterOf(context)->dataIndication(context, descriptor->length, descriptor->current);
  // Goes down even when the channel is inactive or the adapter failed, so the controller gets its
  // buffer back; the adapter must be done with the samples by then.
  PostDown(context, BL_DATA_RESP, data);
  return error;
}

USHORT DataResp(SwmChannelContext* context, ULONG_PTR data) {
  SyncBufferFree(reinterpret_cast<BufferDescriptor*>(data));
  context->outOfReceiveBuffers = 0;
  return 0;
}

// A block the connection does not take goes back at once, marked as not sent.
USHORT DataReq(SwmChannelContext* context, ULONG_PTR data) {
  auto* block = reinterpret_cast<SendBlock*>(data);
  if (context->dataAllowed == 0 || context->active == 0) {
    block->info = SWM_INFO_DATA_NOT_ALLOWED;
    PostUp(context, BL_DATA_CONF, data);
    return 0;
  }
  ++context->queuedRequests;
  block->txLink = nullptr;
  // Walks to the last link. With 256 blocks already queued the walk reaches its limit and the
  // error ends the connection.
  SendBlock** tail = &context->sendQueue;
  for (USHORT links = 0; *tail != nullptr; ++links) {
    if (links == SWM_SEND_QUEUE_LINKS) return SWM_ERR_QUEUE_TOO_LONG;
    tail = &(*tail)->txLink;
  }
  *tail = block;
  return 0;
}

USHORT DataConf(SwmChannelContext* context, ULONG_PTR data) {
  auto* block = reinterpret_cast<SendBlock*>(data);
  USHORT error = 0;
  const SwmAdapter* adapter = AdapterOf(context);
  if (context->active != 0) error = adapter->dataConfirmation(context, block->length, block->data);
  HeapFree(block);
  // Lowered after the adapter call, so a block sent from within it counts: one outstanding goes to
  // two, then back to one, and the end of transmission is not reported yet. The check against zero
  // keeps the count from wrapping.
  if (context->sentUnconfirmed > 0) --context->sentUnconfirmed;
  ++context->confirmed;
  if (error == 0 && context->sentUnconfirmed == 0 && context->active != 0 && adapter->endOfTransmission != nullptr)
    error = adapter->endOfTransmission(context);
  return error;
}

// Offers the queued data to the adapter until it takes no more.
USHORT SendPump(SwmChannelContext* context) {
  // A partly taken block stays at the head. If 60 of 100 bytes are taken, sendOffset becomes 60
  // and the pump blocks; after BchResumeTransmit the next pass offers the remaining 40.
  while (context->sendQueue != nullptr && context->transmitBlocked == 0) {
    SendBlock* head = context->sendQueue;
    USHORT taken = 0;
    const USHORT error = AdapterOf(context)->dataRequest(context, static_cast<USHORT>(head->length - context->sendOffset),
                                                         head->data + context->sendOffset, &taken);
    if (error != 0) return error;
    context->sendOffset = static_cast<USHORT>(context->sendOffset + taken);
    if (context->sendOffset > head->length) return SWM_ERR_TAKEN_TOO_MUCH;
    if (context->sendOffset < head->length) {
      context->transmitBlocked = 1;
      return 0;
    }
    // The offset is reset and the block unlinked before the post, since the block then belongs to
    // the entity above.
    context->sendOffset = 0;
    context->sendQueue = head->txLink;
    head->txLink = nullptr;
    PostUp(context, BL_DATA_CONF, reinterpret_cast<ULONG_PTR>(head));
  }
  return 0;
}

// Waits until the queue is empty, a partly sent head included. Clearing releasePending first makes
// the disconnect request go out once, and dataAllowed turns later blocks away.
USHORT ReleaseStep(SwmChannelContext* context) {
  if (context->releasePending == 0 || context->sendQueue != nullptr) return 0;
  context->releasePending = 0;
  context->dataAllowed = 0;
  return AdapterOf(context)->disconnectRequest(context);
}

USHORT Handle(SwmChannelContext* context, USHORT primitive, ULONG_PTR data) {
  switch (primitive) {
    case BL_SHUTDOWN: return Shutdown(context, data);
    case BL_ESTABLISH_REQ:
    case BL_ESTABLISH_RESP: return Establish(context, data);
    case BL_ESTABLISH_IND:
    case BL_ESTABLISH_CONF: return PassUp(context, primitive, data);
    case BL_RELEASE_REQ: return ReleaseReq(context, data);
    case BL_RESET_REQ: return ResetReq(context, data);
    case BL_DATA_IND: return DataInd(context, data);
    case BL_DATA_RESP: return DataResp(context, data);
    case BL_DATA_REQ: return DataReq(context, data);
    case BL_DATA_CONF: return DataConf(context, data);
    // Unlisted primitives have their data freed as an info block, so one that carries anything
    // else needs a case of its own.
    default: FreeInfoBlock(data); return 0;
  }
}

}  // namespace

void SwmEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  auto* context = static_cast<SwmChannelContext*>(connection->softModemContext);
  USHORT error = 0;
  if (primitive == BL_ACTIVATE) {
    error = Activate(context, connection, data);
    if (context == nullptr) return;
  } else if (context == nullptr) {
    return;
  } else {
    error = Handle(context, primitive, data);
  }
  const SwmAdapter* adapter = AdapterOf(context);
  // The pump goes first because it may empty the queue, and a pending release can then go ahead in
  // the same pass.
  if (error == 0) error = SendPump(context);
  if (error == 0) error = ReleaseStep(context);
  if (error != 0) adapter->releaseRequest(context, error);
}

// The adapters are set up before the entity is installed, so no message can reach them earlier.
void InstallSoftModem() {
  MdmAdapterInit();
  FaxAdapterInit();
  EntityInstall(ENTITY_SWM, SwmEntity);
}

USHORT BchConnectConfirm(SwmChannelContext* context, const UCHAR* ncpi) {
  PostInfoUp(context, BL_ESTABLISH_CONF, ReasonBlock(context, 0, ncpi));
  return 0;
}

USHORT BchDisconnectIndication(SwmChannelContext* context, USHORT reason, const UCHAR* ncpi) {
  for (SendBlock* block = context->sendQueue; block != nullptr;) {
    SendBlock* next = block->txLink;
    block->txLink = nullptr;
    block = next;
  }
  context->sendQueue = nullptr;
  context->sendOffset = 0;
  if (context->heldReceive != nullptr) {
    SyncBufferFree(context->heldReceive);
    context->heldReceive = nullptr;
  }
  // Holds only for the first call: active is cleared below, so a repeated end posts nothing.
  if (context->active != 0) {
    PostDown(context, BL_SHUTDOWN, 0);
    PostInfoUp(context, BL_RELEASE_IND, ReasonBlock(context, reason, ncpi));
  }
  context->dataAllowed = 0;
  context->active = 0;
  return 0;
}

// Accepts just the buffer last given by BchGetReceiveBuffer, filled to at most its capacity. On a
// mismatch the held buffer is freed and the error returned.
USHORT BchDataIndication(SwmChannelContext* context, USHORT length, const UCHAR* data) {
  BufferDescriptor* descriptor = context->heldReceive;
  if (descriptor == nullptr) return SWM_ERR_NOT_HELD;
  context->heldReceive = nullptr;
  if (data != descriptor->buffer || length > descriptor->capacity) {
    SyncBufferFree(descriptor);
    return SWM_ERR_NOT_HELD;
  }
  descriptor->current = descriptor->buffer;
  descriptor->length = length;
  if (!SyncEntityPost(context->entityAbove, context->connection, BL_DATA_IND, reinterpret_cast<ULONG_PTR>(descriptor)))
    SyncBufferFree(descriptor);
  return 0;
}

USHORT BchResumeTransmit(SwmChannelContext* context) {
  context->transmitBlocked = 0;
  return 0;
}

USHORT BchSendBlock(SwmChannelContext* context, USHORT length, UCHAR* data) {
  // Only the SendBlock comes from the channel's heap. The data is passed by pointer and has to
  // stay valid until dataConfirmation gets it back.
  auto* block = static_cast<SendBlock*>(HeapAlloc(context->heap, sizeof(SendBlock)));
  if (block == nullptr) return SWM_ERR_HEAP_EXHAUSTED;
  SendBlockClear(block);
  block->data = data;
  block->length = length;
  PostDown(context, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(block));
  ++context->sentUnconfirmed;
  return 0;
}

USHORT BchShutdown(SwmChannelContext* context) {
  PostDown(context, BL_SHUTDOWN, 0);
  return 0;
}

// Repeated calls return the same buffer until BchDataIndication or a disconnect lets go of it.
UCHAR* BchGetReceiveBuffer(SwmChannelContext* context) {
  if (context->heldReceive == nullptr) {
    AppRecord* owner = context->connection->bufferOwner;
    // The last descriptor is left out of the search: with three, two are offered, and with one
    // there is nothing to take.
    if (owner->descriptorCount > 1)
      context->heldReceive = SyncBufferAlloc(context->connection, owner->descriptors,
                                             static_cast<USHORT>(owner->descriptorCount - 1));
    if (context->heldReceive == nullptr) {
      context->outOfReceiveBuffers = 1;
      return nullptr;
    }
  }
  return context->heldReceive->buffer;
}
