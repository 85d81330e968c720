#include "bch_channel_driver.h"
#include "bch_controller_entity.h"
#include "chip_registers.h"
#include "hscx_channel.h"

namespace {

void FifoWrite(BchChannelRecord* record, UCHAR* octets, USHORT count) {
  record->adapter->HwAccess.HscxFifoWrite(record->port, static_cast<UCHAR>(record->regOffset), octets, count);
}

}  // namespace

void BchTransmitStart(BchChannelRecord* record) {
  if (record->txCurrent == nullptr) {
    if (record->txQueue != nullptr) {
      record->txCurrent = record->txQueue;
      record->txFlags |= BCH_TX_RUNNING;
    } else {
      record->txFlags &= ~BCH_TX_RUNNING;
    }
  }
  SendBlock* block = record->txCurrent;
  if (record->txBusy == 1 || block == nullptr) return;
  record->txFlags |= BCH_TX_RUNNING;
  const USHORT fifo = record->adapter->FifoSize;
  USHORT chunk;
  if (record->txOffset == 0 && block->headerLength > 0) {
    // A header longer than the FIFO would leave the chunk negative; the
    // layers' headers are at most 10 octets.
    chunk = static_cast<USHORT>(block->length + block->headerLength);
    if (chunk > fifo) chunk = fifo;
    FifoWrite(record, block->header, block->headerLength);
    chunk = static_cast<USHORT>(chunk - block->headerLength);
  } else {
    chunk = static_cast<USHORT>(block->length - record->txOffset);
    if (chunk > fifo) chunk = fifo;
  }
  if (record->txOffset != block->length) {
    FifoWrite(record, block->data + record->txOffset, chunk);
    record->txOffset = static_cast<USHORT>(record->txOffset + chunk);
  }
  record->txBusy = 1;
  if (record->txOffset != block->length) {
    HscxCommand(record, HSCX_CMD_XTF);
    return;
  }
  // In transparent mode no frame end is ever given: consecutive blocks form
  // one unbroken stream. The block is confirmed once its last octets are in
  // the FIFO.
  HscxCommand(record, record->transparent != 0 ? HSCX_CMD_XTF : HSCX_CMD_XTF_XME);
  BchTxComplete(record);
  record->txCurrent = nullptr;
  record->txOffset = 0;
}

void BchTransmitRepeat(BchChannelRecord* record) {
  if (record->transparent == 0) record->txOffset = 0;
  if (record->transmitStart != nullptr) record->transmitStart(record);
}

void BchBindHscxCallbacks(BchChannelRecord* record, AdapterRecord* adapter) {
  record->transmitStart = BchTransmitStart;
  record->transmitRepeat = BchTransmitRepeat;
  record->channelInterrupt = HscxChannelInterrupt;
  record->adapter = adapter;
}
