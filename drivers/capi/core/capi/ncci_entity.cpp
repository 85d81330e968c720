/*
 * Receives the primitives that come up a connection's stack, reports them to the application and
 * posts any answer back to the stack's top entity. NcciEntity sorts them: establish indications,
 * received data and data confirmations have their own paths, the others go through a table.
 * Ownership follows the kind of data. Info blocks are freed once their handler returns,
 * descriptors go to the application or back down, and send blocks are freed when confirmed or when
 * the connection ends.
 */
#include "ncci_entity.h"

#include "app_table.h"
#include "buffer_descriptor.h"
#include "capi/capi_info.h"
#include "capi/capi_message.h"
#include "capi_builders.h"
#include "entity_worker.h"
#include "heap.h"
#include "plci.h"
#include "stack_mutex.h"
#include "sync_wrappers.h"

namespace {

using NcciAction = void (*)(NcciCapiRecord* capi, ULONG_PTR data);

const InfoBlock* BlockOf(ULONG_PTR data) { return reinterpret_cast<const InfoBlock*>(data); }

// The entity runs on the worker, outside SyncCall; its posts go through it.
void SyncPostDown(NcciRecord* record, USHORT primitive, ULONG_PTR data) {
  SyncEntityPost(NcciTopEntity(record), record, primitive, data);
}

// Uses the primitive that DATA_B3_RESP causes too, so the stack gets the descriptor back just as
// if the application had answered the frame.
void HandBack(NcciRecord* record, ULONG_PTR descriptor) { SyncPostDown(record, BL_DATA_RESP, descriptor); }

// Only B3 protocols 1 and 2 are still waiting here. For the others CapiConnectB3Req has confirmed
// already and moved the state on, so the check prevents a second confirmation. The saved message
// number ties this one to its request.
void EstablishReqConf(NcciCapiRecord* capi, ULONG_PTR data) {
  if (capi->state != NCCI_CONNECT_REQ_PENDING) return;
  capi->state = NCCI_CONNECT_CONF_SENT;
  const InfoBlock* block = BlockOf(data);
  CapiSendConf(capi->application, capi->savedMessageNumber, CAPI_CONNECT_B3_CONF, capi->ncci,
               block != nullptr ? block->value : 0);
}

// The state stays as it is: only BL_ESTABLISH_CONF makes the connection active.
void EstablishT90Ind(NcciCapiRecord* capi, ULONG_PTR data) {
  CapiSendB3Ind(capi->application, CAPI_CONNECT_B3_T90_ACTIVE_IND, capi->ncci, BlockOf(data));
}

void EstablishConf(NcciCapiRecord* capi, ULONG_PTR data) {
  capi->state = NCCI_ACTIVE;
  CapiSendB3Ind(capi->application, CAPI_CONNECT_B3_ACTIVE_IND, capi->ncci, BlockOf(data));
}

void ReleaseIndOrConf(NcciCapiRecord* capi, ULONG_PTR data) { NcciDisconnectInd(capi, BlockOf(data)); }

void ResetConfOrInd(NcciCapiRecord* capi, ULONG_PTR data) {
  // An active connection passes as well, since CapiResetB3Req posts its request without changing
  // the state.
  if (capi->state != NCCI_ACTIVE && capi->state != NCCI_RESETTING) return;
  capi->state = NCCI_ACTIVE;
  CapiSendB3Ind(capi->application, CAPI_RESET_B3_IND, capi->ncci, BlockOf(data));
}

// Unlinks the block from the pending list; false when it is not there (the
// connection's end freed it already).
bool UnlinkPending(NcciCapiRecord* capi, SendBlock* block) {
  // Walking the links rather than the blocks lets the head be removed like any other entry. The
  // block is compared by address before it is read, so a pointer to a freed one does no harm.
  for (SendBlock** link = &capi->pending; *link != nullptr; link = &(*link)->sendLink) {
    if (*link == block) {
      *link = block->sendLink;
      return true;
    }
  }
  return false;
}

void DataConf(NcciCapiRecord* capi, ULONG_PTR data) {
  auto* block = reinterpret_cast<SendBlock*>(data);
  StackMutexAcquire();
  const bool pending = UnlinkPending(capi, block);
  StackMutexRelease();
  // A block the connection's end has freed is neither confirmed nor freed
  // again.
  if (!pending) return;
  // After DISCONNECT_B3_IND the application hears no more of its blocks, but the block is still
  // freed and counted off below.
  if (capi->state != NCCI_NOT_SET && capi->state != NCCI_DISCONNECT_IND_SENT) {
    CapiSendDataB3Conf(capi->application, capi->ncci, block->messageNumber, block->dataHandle, block->info);
  }
  if (capi->outstanding > 0) --capi->outstanding;
  SyncHeapFree(block);
  // The last confirmation sends the release that DISCONNECT_B3_REQ held back. With two blocks
  // outstanding the first takes the count from 2 to 1 and nothing happens; the second takes it to
  // 0 and posts the release. Changing the state first keeps it from being posted twice.
  if (capi->state == NCCI_RELEASE_WAITS_FOR_DATA && capi->outstanding == 0) {
    capi->state = NCCI_RELEASE_PASSED_DOWN;
    SyncPostDown(capi->connection, BL_RELEASE_REQ, 0);
  }
}

struct NcciRow {
  USHORT primitive;
  NcciAction action;
};

const NcciRow kPrimitives[] = {
    {BL_ESTABLISH_REQ_CONF, EstablishReqConf}, {BL_ESTABLISH_T90_IND, EstablishT90Ind},
    {BL_ESTABLISH_CONF, EstablishConf},        {BL_RELEASE_IND, ReleaseIndOrConf},
    {BL_RELEASE_CONF, ReleaseIndOrConf},       {BL_RESET_CONF, ResetConfOrInd},
    {BL_RESET_IND, ResetConfOrInd},
};

void ConnectInd(NcciRecord* record, ULONG_PTR data) {
  NcciCapiRecord* capi = nullptr;
  if (record->capiRecord == nullptr && NcciBuildConfig(record, &capi) == CAPI_NOERROR) {
    capi->state = NCCI_CONNECT_IND_SENT;
    CapiSendB3Ind(capi->application, CAPI_CONNECT_B3_IND, capi->ncci, BlockOf(data));
    return;
  }
  // Without a CAPI record there is nobody to ask, so the call is refused at once: the block's
  // value 1 stands where CONNECT_B3_RESP would put its reject word.
  InfoBlock* refusal = BuildInfoBlock(record->application, 1, nullptr);
  SyncPostDown(record, BL_ESTABLISH_RESP, reinterpret_cast<ULONG_PTR>(refusal));
}

void DataInd(NcciCapiRecord* capi, ULONG_PTR data) {
  auto* descriptor = reinterpret_cast<BufferDescriptor*>(data);
  // A frame outside the active state is returned, not just ignored, or its descriptor would stay
  // taken.
  if (capi->state != NCCI_ACTIVE) {
    HandBack(capi->connection, data);
    return;
  }
  // The handle is the next counter value, going from 65535 back to 0. CapiDataB3Resp uses it to
  // find the descriptor again.
  BufferHandOut(descriptor, capi->dataHandleCounter++);
  // work1 carries the frame's DATA_B3 flags (a V.120 break, for one).
  CapiSendDataB3Ind(capi->application, capi->ncci, descriptor->current, descriptor->length, descriptor->handle,
                    descriptor->work1);
}

}  // namespace

void NcciEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  // Runs holding the connection's mutex, which the put handlers take too
  // while they change the CAPI record.
  NcciCapiRecord* capi = connection->capiRecord;
  if (primitive == BL_ESTABLISH_IND) {
    // With a CAPI record present the connection is already known to the application, and the
    // indication is only freed.
    if (capi == nullptr) ConnectInd(connection, data);
    SyncHeapFree(reinterpret_cast<void*>(data));
    return;
  }
  if (primitive == BL_DATA_IND) {
    if (capi == nullptr) {
      HandBack(connection, data);
    } else {
      DataInd(capi, data);
    }
    return;
  }
  if (capi == nullptr) {
    // Send blocks went with the pending list; only info blocks are left.
    if (connection->teardown != 0 && primitive != BL_DATA_CONF) SyncHeapFree(reinterpret_cast<void*>(data));
    return;
  }
  if (primitive == BL_DATA_CONF) {
    DataConf(capi, data);
    return;
  }
  for (const NcciRow& row : kPrimitives) {
    if (row.primitive == primitive) {
      // The action may read the info block but must not keep it, as it is freed right after.
      row.action(capi, data);
      SyncHeapFree(reinterpret_cast<void*>(data));
      return;
    }
  }
}

void NcciDisconnectInd(NcciCapiRecord* capi, const InfoBlock* block) {
  const USHORT state = capi->state;
  const bool quiet = state == NCCI_NOT_SET || state == NCCI_CONNECT_REQ_PENDING ||
                     state == NCCI_DISCONNECT_IND_SENT || capi->connection->teardown != 0;
  if (!quiet) {
    // Set before the indication goes out, so that a release arriving later is quiet. The CAPI
    // record itself stays until DISCONNECT_B3_RESP.
    capi->state = NCCI_DISCONNECT_IND_SENT;
    CapiSendDisconnectB3Ind(capi->application, capi->ncci, block);
  }
  // DataConf searches the list under the same mutex. A confirmation that comes after this finds
  // the list empty and leaves its block alone.
  StackMutexAcquire();
  for (SendBlock* block = capi->pending; block != nullptr;) {
    SendBlock* next = block->sendLink;
    SyncHeapFree(block);
    block = next;
  }
  capi->pending = nullptr;
  capi->outstanding = 0;
  StackMutexRelease();
}
