#include "bch_controller_entity.h"

#include "bch_channel_driver.h"
#include "bch_soft_framing.h"
#include "chip_registers.h"
#include "entity_dispatch.h"
#include "entity_worker.h"
#include "forward_seams.h"
#include "heap.h"
#include "hscx_channel.h"
#include "line_event_seams.h"
#include "ncci_record.h"
#include "sync_call.h"

namespace {

constexpr USHORT MODE_KEEPS_CHIP = 0x8003;

using BchAction = void (*)(NcciRecord* connection, BchChannelRecord* record, ULONG_PTR data);

void Reply(BchChannelRecord* record, USHORT primitive) {
  EntityPost(record->upperEntity, record->connection, primitive, 0);
}

void FreeBlock(ULONG_PTR data) { HeapFree(reinterpret_cast<void*>(data)); }

// Dropped blocks belong to the entity above again; the framing of V.110
// mode starts the next block at its beginning.
void DropQueue(BchChannelRecord* record) {
  record->txQueue = nullptr;
  record->softFraming.txOffset = 0;
}

// Queued blocks belong to the entity above, which frees them at the
// connection's end; the channel must not point at them after that.
void ForgetTransmit(BchChannelRecord* record) {
  DropQueue(record);
  record->txCurrent = nullptr;
  record->txOffset = 0;
  record->txFlags = 0;
  record->txBusy = 0;
}

void Activate(NcciRecord* connection, BchChannelRecord* record, ULONG_PTR) {
  if (record->active != 0) return;
  if (record->mode == BCH_MODE_V110) {
    BchBindSoftFraming(record, record->adapter);
  } else {
    BchBindHscxCallbacks(record, record->adapter);
  }
  record->flushed = 0;
  record->upperEntity = StackBindingAbove(connection->binding, 0);
  HscxSetMode(record, record->mode);
  if (record->quietActivation == 0) Reply(record, BL_ESTABLISH_IND);
  record->active = 1;
}

// The callbacks go only once the channel is stopped and masked, so that no
// interrupt finds a half-unbound record.
void Shutdown(NcciRecord* connection, BchChannelRecord* record, ULONG_PTR) {
  if (record->active == 0) return;
  if (record->mode != MODE_KEEPS_CHIP) {
    HscxResetChannel(record);
    const DescriptorTableRef table = BchReceiveTable(record);
    BufferFreeOwner(connection, table.table, table.count);
    record->rxDesc = nullptr;
    ForgetTransmit(record);
    record->transmitStart = nullptr;
    record->transmitRepeat = nullptr;
    record->channelInterrupt = nullptr;
  }
  record->connection = nullptr;
  record->active = 0;
}

void EstablishReq(NcciRecord*, BchChannelRecord* record, ULONG_PTR data) {
  Reply(record, BL_ESTABLISH_CONF);
  FreeBlock(data);
}

void EstablishResp(NcciRecord*, BchChannelRecord*, ULONG_PTR data) { FreeBlock(data); }

// The entity above frees its unconfirmed blocks once the release is
// confirmed; the channel stops sending them first, so it never reads a
// freed block. With every block confirmed the FIFO holds only copies of
// the last octets: they go out rather than being cut off.
void ReleaseReq(NcciRecord*, BchChannelRecord* record, ULONG_PTR data) {
  if (record->txFlags != 0 && record->txQueue != nullptr) HscxCommand(record, HSCX_CMD_XRES);
  ForgetTransmit(record);
  Reply(record, BL_RELEASE_CONF);
  FreeBlock(data);
}

void ResetReq(NcciRecord*, BchChannelRecord* record, ULONG_PTR data) {
  Reply(record, BL_RESET_CONF);
  Reply(record, BL_RESET_IND);
  FreeBlock(data);
}

void DataResp(NcciRecord*, BchChannelRecord*, ULONG_PTR data) { BufferFree(reinterpret_cast<BufferDescriptor*>(data)); }

// While flushed the block is dropped, neither queued nor confirmed: the
// layer that flushed sends its frames again.
void DataReq(NcciRecord*, BchChannelRecord* record, ULONG_PTR data) {
  if (record->flushed != 0) return;
  auto* block = reinterpret_cast<SendBlock*>(data);
  block->txLink = nullptr;
  SendBlock** tail = &record->txQueue;
  while (*tail != nullptr) tail = &(*tail)->txLink;
  *tail = block;
  BchKickTransmit(record);
}

void FlushReq(NcciRecord*, BchChannelRecord* record, ULONG_PTR) {
  if (record->txFlags != 0) {
    record->txFlags = 0;
    record->txCurrent = nullptr;
    record->txOffset = 0;
    HscxCommand(record, HSCX_CMD_XRES);
  }
  DropQueue(record);
  record->flushed = 1;
}

void FlushEnd(NcciRecord*, BchChannelRecord* record, ULONG_PTR) { record->flushed = 0; }

struct BchRow {
  USHORT primitive;
  BchAction action;
};

const BchRow kPrimitives[] = {
    {BL_ACTIVATE, Activate},       {BL_SHUTDOWN, Shutdown},     {BL_ESTABLISH_REQ, EstablishReq},
    {BL_ESTABLISH_RESP, EstablishResp}, {BL_RELEASE_REQ, ReleaseReq}, {BL_RESET_REQ, ResetReq},
    {BL_DATA_RESP, DataResp},      {BL_DATA_REQ, DataReq},      {BL_FLUSH_REQ, FlushReq},
    {BL_FLUSH_END, FlushEnd},
};

}  // namespace

void BchControllerEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  BchChannelRecord* record = connection->bchChannel;
  if (record == nullptr) return;
  for (const BchRow& row : kPrimitives) {
    if (row.primitive == primitive) {
      row.action(connection, record, data);
      return;
    }
  }
}

void SyncBchControllerEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  SyncRun("SyncBchControllerEntity", BchControllerEntity, connection, primitive, data);
}

void BchKickTransmit(BchChannelRecord* record) {
  if (record->connection == nullptr || record->connection->bProtocol.b1 == BCH_MODE_V110) return;
  if ((record->txFlags & BCH_TX_RUNNING) != 0) return;
  record->txCurrent = record->txQueue;
  if (record->transmitStart != nullptr) record->transmitStart(record);
}

void BchTxComplete(BchChannelRecord* record) {
  SendBlock* block = record->txQueue;
  if (block == nullptr) return;
  record->txQueue = block->txLink;
  EntityPost(record->upperEntity, record->connection, BL_DATA_CONF, reinterpret_cast<ULONG_PTR>(block));
}

bool BchDeliverFrame(BchChannelRecord* record, BufferDescriptor* descriptor) {
  return EntityPost(record->upperEntity, record->connection, BL_DATA_IND, reinterpret_cast<ULONG_PTR>(descriptor));
}

void InstallBChannelController() {
  EntityInstall(ENTITY_BCH_CONTROLLER, SyncBchControllerEntity);
  // The board service sits below this layer and reaches it through these.
  forwardSeams.initBchCallbacks = [](AdapterRecord* controller) {
    for (BchChannelRecord& record : controller->BChannels) BchBindHscxCallbacks(&record, controller);
  };
  lineEventSeams.hscxInterrupt = HscxInterrupt;
  lineEventSeams.hscxChannelEvents = [](AdapterRecord* controller, ULONG channel, UCHAR ista, UCHAR exir) {
    HscxChannelEvents(&controller->BChannels[channel - 1], ista, exir);
  };
}
