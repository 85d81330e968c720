/*
 * Builds, takes down and feeds the stack of entities behind a call's B channel. BchStackCreate
 * chooses an entity per level from the B protocols, fills the channel record, derives the binding,
 * and activates the levels before it starts the worker. BchStackDestroy goes the other way: it
 * stops the worker, sends the shutdowns and then frees or keeps the connection record. The call's
 * bConnectionUp ties the two together, refusing a second build and turning a repeated destroy into
 * a no-op. EntityDataRequest appends a block to the connection's pending list and posts it to the
 * top entity.
 */
#include "connection_stack.h"

#include <cstring>

#include "adapter_record.h"
#include "app_table.h"
#include "buffer_pool.h"
#include "capi/capi_info.h"
#include "entity_dispatch.h"
#include "entity_worker.h"
#include "heap.h"
#include "l3_call_record.h"
#include "lapb_binding.h"
#include "ncci_entity.h"
#include "plci.h"
#include "stack_mutex.h"
#include "sync_call.h"
#include "security_binding.h"
#include "sync_wrappers.h"
#include "trace_error.h"

namespace {

constexpr USHORT B2_X25_ON_D_CHANNEL = 3;
constexpr USHORT SOFT_MODEM_FRAME = 1024;
constexpr USHORT LINK_HEADER_ROOM = 3;

// Everything FillChannel needs in one place, since the callback gets a single context pointer.
struct ChannelFill {
  BchChannelRecord* record;
  NcciRecord* connection;
  AdapterRecord* adapter;
  USHORT channel;
  USHORT maxFrame;
  USHORT mode;
  USHORT quietActivation;
};

USHORT RoundToFifo(USHORT size, const AdapterRecord* adapter) {
  // A FIFO size of 0 counts as 1, which avoids a division by zero and leaves the size as it is.
  // With a FIFO of 32, a size of 130 becomes 128.
  const USHORT fifo = adapter->FifoSize == 0 ? 1 : adapter->FifoSize;
  return static_cast<USHORT>(size - size % fifo);
}

// The channel is quiet between connections, but the interrupt service
// reads the record: it is filled excluding it.
BOOLEAN FillChannel(PVOID context) {
  const auto* fill = static_cast<const ChannelFill*>(context);
  BchChannelRecord* record = fill->record;
  *record = {};
  record->port = fill->adapter->HscxPort;
  record->channel = fill->channel;
  record->connection = fill->connection;
  record->maxFrame = fill->maxFrame;
  record->mode = fill->mode;
  record->quietActivation = fill->quietActivation;
  record->adapter = fill->adapter;
  return TRUE;
}

// Levels 0 and 1 of the stack and the receive size, by the B1 protocol.
void ChooseB1(const BProtocolParams& protocol, const AdapterRecord* adapter, USHORT (&levels)[STACK_LEVELS],
              USHORT* maxFrame) {
  // Level 1 is set here only for the soft modem; BchStackCreate may replace it afterwards.
  // *maxFrame comes in as the application's block size, and cases that do not touch it keep that
  // size unrounded.
  levels[0] = ENTITY_BCH_CONTROLLER;
  switch (protocol.b1) {
    case 1:
    case 2:
    case 6:
      *maxFrame = RoundToFifo(*maxFrame, adapter);
      break;
    // The size comes from the configuration word as it stands, without rounding to the FIFO.
    case 0x8001:
      *maxFrame = protocol.b1ConfigWord;
      break;
    case 4:
    case 7:
    case 8:
    case 9:
      *maxFrame = RoundToFifo(SOFT_MODEM_FRAME, adapter);
      levels[1] = ENTITY_SWM;
      break;
    case 0x8000:
      levels[0] = ENTITY_NO_DATA_B1;
      break;
    default:
      break;
  }
}

void ActivateEveryLevel(NcciRecord* record) {
  for (ULONG k = 0; k < STACK_LEVELS; ++k) {
    const USHORT entity = record->levels[k];
    if (entity != ENTITY_NONE) EntitySend(entity, record, BL_ACTIVATE, 0);
  }
}

}  // namespace

USHORT BchStackCreate(PlciRecord* plci, L3CallRecord* call) {
  const BProtocolParams protocol = plci->bProtocol;
  const bool dChannelX25 = protocol.b2 == B2_X25_ON_D_CHANNEL;
  // The channel test also guards the `bChannel - 1` indexes below. X.25 on the D channel may skip
  // it because that path never uses them.
  if (call->bConnectionUp != 0 || (!dChannelX25 && call->bChannel != 1 && call->bChannel != 2)) return 0;
  NcciRecord* record = NcciAlloc(plci->plci, 1);
  if (record == nullptr) return 0;
  plci->connection = record;
  AppRecord* application = plci->application;
  record->plci = plci;
  record->application = application;
  record->bufferOwner = application;
  record->bProtocol = protocol;
  USHORT levels[STACK_LEVELS]{};
  if (protocol.b3 == 1 || protocol.b3 == 2) levels[2] = ENTITY_X25;
  bool secured = false;
  AdapterRecord* adapter = call->controller;
  if (!dChannelX25) {
    record->bChannel = call->bChannel;
    // The frame size grows step by step: a block of 2048 with B1 1, a FIFO of 32, B2 0 and B3 1
    // gives 2048 + 3 + 3 = 2054. Rounding comes first, so it cannot take the header room away
    // again.
    USHORT maxFrame = application->maxBDataLen;
    ChooseB1(protocol, adapter, levels, &maxFrame);
    // The soft modem's line samples arrive in the channel's own small pool.
    if (levels[1] == ENTITY_SWM) record->samplePool = BchPoolCreateSmall(BchPoolSmallBlock(call->bChannel - 1U));
    // This takes level 1 over even from the soft modem, so the sample pool test has to come before
    // it.
    if (protocol.b2 == 0 || protocol.b2 == 9) {
      levels[1] = ENTITY_LAPB_DISPATCH;
      maxFrame = static_cast<USHORT>(maxFrame + LINK_HEADER_ROOM);
      // Reads the record's application and bProtocol, which must be set by now.
      LapbBindChannel(record, call->bChannel);
    }
    if (protocol.b3 == 1 || protocol.b3 == 2) maxFrame = static_cast<USHORT>(maxFrame + LINK_HEADER_ROOM);
    // A full block must still fit once the security layer has framed it.
    secured = SecurityStacked(levels);
    if (secured) maxFrame = static_cast<USHORT>(maxFrame + SEC_FRAME_ROOM);
    ChannelFill fill{&adapter->BChannels[call->bChannel - 1], record, adapter, call->bChannel, maxFrame,
                     protocol.b1, static_cast<USHORT>((plci->plci & PLCI_FROM_NETWORK) == 0 ? 1 : 0)};
    SyncCall(FillChannel, &fill);
    record->bchChannel = fill.record;
  } else {
    levels[1] = ENTITY_D_PACKET_LINK;
  }
  // Stays false for X.25 on the D channel, so levels 3 and 4 are filled only for a stack on a B
  // channel.
  if (secured) {
    levels[3] = ENTITY_SECURITY;
    levels[4] = ENTITY_MFR;
  }
  std::memcpy(record->levels, levels, sizeof levels);
  call->bConnectionUp = 1;
  // The binding is derived from the finished levels, so no level may change after this. It must
  // exist before activation, because entities look up their neighbours in it.
  record->binding = StackBindingFill(levels);
  if (EntityAllocWorker(record) == 0) TraceError("BchStackCreate: no worker free; the connection's messages are lost");
  // Delivered at once, before the worker starts; what the entities post
  // meanwhile is the worker's first work.
  ActivateEveryLevel(record);
  EntityStartWorker(record);
  return 1;
}

// Returns 0 on every path, so the result does not tell whether anything was taken down.
USHORT BchStackDestroy(PlciRecord* plci, L3CallRecord* call, USHORT mode) {
  NcciRecord* record = plci->connection;
  if (call == nullptr || call->bConnectionUp == 0 || record == nullptr) return 0;
  // Set before the shutdowns go out, so that entities asking for the teardown state already see
  // it.
  if (mode == BCH_STACK_DESTROY_APPLICATION) record->teardown = 1;
  if (!EntityStopWorker(record)) TraceError("BchStackDestroy: the worker still runs; shutting the stack down anyway");
  USHORT sentBefore = ENTITY_NONE;
  // Runs from the last entry to the first and uses the even ones: six entries would give 4, 2, 0.
  for (ULONG entry = STACK_BINDING_ENTRIES; entry-- > 0;) {
    if (entry % 2 != 0) continue;
    const USHORT entity = record->binding.entries[entry];
    // One entity can fill neighbouring even entries; it gets a single shutdown for such a run.
    if (entity != sentBefore && entity != ENTITY_NONE) EntitySend(entity, record, BL_SHUTDOWN, 0);
    sentBefore = entity;
  }
  NcciCapiRecord* capi = record->capiRecord;
  if (capi != nullptr) NcciDisconnectInd(capi, nullptr);
  record->stackBound = 0;
  call->bConnectionUp = 0;
  // With a CAPI record left and the application staying, the connection record remains allocated
  // and linked to the PLCI. Otherwise it is freed and the link cleared, so that no stale pointer
  // stays behind.
  if (capi != nullptr && mode != BCH_STACK_DESTROY_APPLICATION) return 0;
  NcciFree(record);
  plci->connection = nullptr;
  return 0;
}

USHORT EntityDataRequest(NcciCapiRecord* capi, const DataB3Request& request) {
  NcciRecord* record = capi->connection;
  // Held across append, count and post, so that others under the mutex never see a block that is
  // then withdrawn.
  StackMutexAcquire();
  auto* block = static_cast<SendBlock*>(SyncHeapAlloc(GeneralHeap(), sizeof(SendBlock)));
  if (block == nullptr) {
    StackMutexRelease();
    return CAPI_MESSAGE_OS_RESOURCE;
  }
  SendBlockClear(block);
  // Only the pointer is taken, so the caller's data must outlive this call.
  block->data = request.data;
  block->length = request.length;
  block->messageNumber = request.messageNumber;
  block->dataHandle = request.dataHandle;
  block->flags = request.flags;
  // Points at the link to fill rather than at a block, so an empty list needs no case of its own.
  SendBlock** tail = &capi->pending;
  while (*tail != nullptr) tail = &(*tail)->sendLink;
  *tail = block;
  ++capi->outstanding;
  const bool posted = SyncEntityPost(NcciTopEntity(record), record, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(block));
  // The block is still the last one, because the mutex was never released; clearing *tail unlinks
  // exactly it.
  if (!posted) {
    *tail = nullptr;
    --capi->outstanding;
    SyncHeapFree(block);
  }
  StackMutexRelease();
  return posted ? CAPI_NOERROR : CAPI_MESSAGE_OS_RESOURCE;
}
