/*
 * Runs a B channel whose octets the host frames and unframes itself. Outbound, the state in
 * softFraming draws blocks from the record's txQueue through two source callbacks and yields one
 * FIFO load at a time, paced by txBusy. Inbound, raw loads pile up in rxDesc, are decoded within
 * that descriptor and travel by EntityPost to SoftFramingEntity, which gathers them into blocks
 * for BchDeliverFrame.
 */
#include "bch_soft_framing.h"

#include "adapter_record.h"
#include "bch_channel_driver.h"
#include "bch_controller_entity.h"
#include "buffer_pool.h"
#include "chip_registers.h"
#include "entity_dispatch.h"
#include "entity_worker.h"
#include "forward_seams.h"
#include "hscx_channel.h"
#include "ncci_record.h"
#include "soft_framing_decode.h"
#include "soft_framing_entity.h"
#include "soft_framing_transmit.h"
#include "sync_wrappers.h"

namespace {

// The largest FIFO transfer of the supported boards.
constexpr USHORT MAX_FIFO = 64;

// Lends out the head block without unlinking it; the block stays queued until BlockUsed has
// BchTxComplete remove and confirm it.
bool HeadBlock(void* owner, const UCHAR** data, USHORT* length) {
  const SendBlock* block = static_cast<BchChannelRecord*>(owner)->txQueue;
  if (block == nullptr) return false;
  *data = block->data;
  *length = block->length;
  return true;
}

void BlockUsed(void* owner) { BchTxComplete(static_cast<BchChannelRecord*>(owner)); }

SoftFramingSource SourceOf(BchChannelRecord* record) { return {record, HeadBlock, BlockUsed}; }

// Entity 19's BL_DATA_IND: the characters join the accumulation; a whole
// block (or what there is, once the line is idle) goes up in the descriptor.
void Collect(BchChannelRecord* record, BufferDescriptor* descriptor) {
  if (!SoftFramingCollect(record->softFraming, *descriptor) || !BchDeliverFrame(record, descriptor)) {
    BufferFree(descriptor);
  }
}

}  // namespace

// Activate calls this ahead of HscxSetMode, which unmasks the channel's interrupts and reaches the
// chip through record->adapter.
void BchBindSoftFraming(BchChannelRecord* record, AdapterRecord* adapter) {
  record->transmitStart = SoftFramingTxFill;
  record->transmitRepeat = SoftFramingTxDone;
  record->channelInterrupt = SoftFramingRx;
  record->adapter = adapter;
  SoftFramingInit(record->softFraming, record->maxFrame, adapter->FifoSize);
}

void SoftFramingTxFill(BchChannelRecord* record) {
  // The chip has not yet taken the previous load. After an underrun txBusy is set before the
  // repeat callback lands here, so the refill waits for the next XPR.
  if (record->txBusy != 0) return;
  const USHORT fifo = record->adapter->FifoSize < MAX_FIFO ? record->adapter->FifoSize : MAX_FIFO;
  UCHAR load[MAX_FIFO];
  SoftFramingTxFill(record->softFraming, SourceOf(record), load, fifo);
  record->adapter->HwAccess.HscxFifoWrite(record->port, static_cast<UCHAR>(record->regOffset), load, fifo);
  HscxCommand(record, HSCX_CMD_XTF);
  record->txBusy = 1;
}

void SoftFramingTxDone(BchChannelRecord* record) { SoftFramingTxFill(record); }

void SoftFramingRx(BchChannelRecord* record, USHORT) {
  const DescriptorTableRef table = BchReceiveTable(record);
  // A spare descriptor is given back at once; rxDesc then stays null and this load is lost, but
  // the next interrupt tries the pool again.
  if (table.table != nullptr && record->rxDesc == nullptr) {
    record->rxDesc = BufferAlloc(record->connection, table.table, table.count);
    if (record->rxDesc != nullptr && record->rxDesc->capacity == BCH_SPARE_CAPACITY) {
      BufferFree(record->rxDesc);
      record->rxDesc = nullptr;
    }
  }
  BufferDescriptor* descriptor = record->rxDesc;
  const USHORT fifo = record->adapter->FifoSize;
  // A load that would overrun the buffer stays unread and the RMC below discards it: with a
  // capacity of 100 and a 64-octet FIFO, the second load would reach 128.
  if (descriptor != nullptr && descriptor->length + fifo <= descriptor->capacity) {
    record->adapter->HwAccess.HscxFifoRead(record->port, static_cast<UCHAR>(record->regOffset),
                                          descriptor->buffer + descriptor->length, fifo);
    descriptor->length = static_cast<USHORT>(descriptor->length + fifo);
    descriptor->current = descriptor->buffer;
  }
  if (descriptor != nullptr && descriptor->length >= record->softFraming.receiveThreshold) {
    SoftFramingDecodeDescriptor(record->softFraming, *descriptor);
    // Cleared before the post, so the next interrupt starts a new descriptor instead of writing
    // into one that entity 19 now holds.
    record->rxDesc = nullptr;
    if (!EntityPost(ENTITY_SOFT_FRAMING, record->connection, BL_DATA_IND, reinterpret_cast<ULONG_PTR>(descriptor))) {
      BufferFree(descriptor);
    }
  }
  HscxCommand(record, HSCX_CMD_RMC);
}

void SoftFramingEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR data) {
  BchChannelRecord* record = connection->bchChannel;
  if (record == nullptr) return;
  // The send blocks are framed by the transmit callback, which takes them
  // from the controller's queue itself: only received characters come here.
  if (primitive == BL_DATA_IND) Collect(record, reinterpret_cast<BufferDescriptor*>(data));
}

void InstallSoftFraming() {
  forwardSeams.softFramingEntity = SoftFramingEntity;
  EntityInstall(ENTITY_SOFT_FRAMING, SyncSoftFramingEntity);
}
