#include <span>

#include "adapter_record.h"
#include "app_table.h"
#include "bch_channel_driver.h"
#include "bch_controller_entity.h"
#include "buffer_descriptor.h"
#include "buffer_pool.h"
#include "chip_registers.h"
#include "entity_worker.h"
#include "hscx_channel.h"
#include "l1_trace.h"
#include "ncci_record.h"

namespace {

bool SoftModemMode(USHORT mode) { return mode == 4 || (mode >= 7 && mode <= 9); }

void FifoRead(BchChannelRecord* record, UCHAR* destination, USHORT count) {
  record->adapter->HwAccess.HscxFifoRead(record->port, static_cast<UCHAR>(record->regOffset), destination, count);
}

// The descriptor pointer goes with the descriptor, so a later interrupt
// never fills a buffer that is free again.
void DropDescriptor(BchChannelRecord* record) {
  BufferFree(record->rxDesc);
  record->rxDesc = nullptr;
}

bool GoodFrame(UCHAR rsta) {
  return (rsta & HSCX_RSTA_VFR) != 0 && (rsta & HSCX_RSTA_CRC) != 0 && (rsta & HSCX_RSTA_RDO) == 0 &&
         (rsta & HSCX_RSTA_RAB) == 0;
}

// A line without D channel traces its frames as D-channel frames, those of
// B channel 1 as sent; layer 1's trace hands them to a thread, since the
// trace indication waits for the stack mutex.
void TraceFrame(BchChannelRecord* record, const BufferDescriptor* descriptor) {
  L1Instance* layer1 = record->adapter->Layer1;
  if (layer1 == nullptr) return;
  L1TraceFrame(layer1, record->channel == 1 ? L1_TRACE_SENT : L1_TRACE_RECEIVED,
               std::span<const UCHAR>(descriptor->buffer, descriptor->length));
}

// The descriptor goes up; one its receiver cannot take is freed.
void HandUp(BchChannelRecord* record) {
  BufferDescriptor* descriptor = record->rxDesc;
  descriptor->current = descriptor->buffer;
  record->rxDesc = nullptr;
  if (LineWithoutDChannel(record->adapter)) {
    TraceFrame(record, descriptor);
    BufferFree(descriptor);
  } else if (!BchDeliverFrame(record, descriptor)) {
    BufferFree(descriptor);
  }
}

void Deliver(BchChannelRecord* record) {
  HandUp(record);
  HscxCommand(record, HSCX_CMD_RMC);
}

// What the descriptor can still take: the receive size, but never more than
// its buffer holds.
USHORT RoomIn(const BchChannelRecord* record) {
  const BufferDescriptor* descriptor = record->rxDesc;
  const USHORT limit = record->maxFrame < descriptor->capacity ? record->maxFrame : descriptor->capacity;
  return descriptor->length < limit ? static_cast<USHORT>(limit - descriptor->length) : 0;
}

void ReadInto(BchChannelRecord* record, USHORT count) {
  BufferDescriptor* descriptor = record->rxDesc;
  FifoRead(record, descriptor->buffer + descriptor->length, count);
  descriptor->length = static_cast<USHORT>(descriptor->length + count);
}

// Only a short HDLC frame fits the spare descriptor.
void ReceiveIntoSpare(BchChannelRecord* record, USHORT count, bool frameEnd) {
  if (record->transparent != 0) {
    HscxCommand(record, HSCX_CMD_RMC);
    DropDescriptor(record);
  } else if (!frameEnd || count > BCH_SPARE_CAPACITY || record->rxDesc->length + count > BCH_SPARE_CAPACITY) {
    HscxCommand(record, HSCX_CMD_RMC_RHR);
    DropDescriptor(record);
  } else {
    ReadInto(record, count);
    Deliver(record);
  }
}

}  // namespace

DescriptorTableRef BchReceiveTable(const BchChannelRecord* record) {
  const NcciRecord* connection = record->connection;
  if (connection == nullptr) return {};
  if (SoftModemMode(record->mode)) {
    const auto* pool = static_cast<const BchPoolRecord*>(connection->samplePool);
    return pool != nullptr ? DescriptorTableRef{pool->descriptors, pool->descriptorCount} : DescriptorTableRef{};
  }
  if (connection->application == nullptr) return {};
  return {connection->application->descriptors, connection->application->descriptorCount};
}

void HscxChannelInterrupt(BchChannelRecord* record, USHORT end) {
  const DescriptorTableRef table = BchReceiveTable(record);
  if (table.table == nullptr) {
    HscxCommand(record, HSCX_CMD_RMC);
    return;
  }
  const bool frameEnd = end == 1;
  const USHORT fifo = record->adapter->FifoSize;
  USHORT count = fifo;
  if (frameEnd) {
    const UCHAR rsta = HscxChannelRead(record, HSCX_RSTA);
    if (!GoodFrame(rsta)) {
      HscxCommand(record, HSCX_CMD_RMC);
      DropDescriptor(record);
      return;
    }
    count = HscxChannelRead(record, HSCX_RBCL) & record->adapter->FifoMask;
    if (count == 0) count = fifo;
    // The chip's status octet ends the FIFO and is not read.
    --count;
  }
  for (;;) {
    if (record->rxDesc == nullptr) {
      record->rxDesc = BufferAlloc(record->connection, table.table, table.count);
      if (record->rxDesc == nullptr) {
        HscxCommand(record, record->transparent != 0 || frameEnd ? HSCX_CMD_RMC : HSCX_CMD_RMC_RHR);
        return;
      }
    }
    if (record->rxDesc->capacity == BCH_SPARE_CAPACITY) {
      ReceiveIntoSpare(record, count, frameEnd);
      return;
    }
    const USHORT room = RoomIn(record);
    if (record->transparent == 0 || room == 0) {
      if (room < count) {
        HscxCommand(record, HSCX_CMD_RMC_RHR);
        DropDescriptor(record);
        return;
      }
      ReadInto(record, count);
      if (frameEnd) {
        Deliver(record);
      } else {
        HscxCommand(record, HSCX_CMD_RMC);
      }
      return;
    }
    if (room > count) {
      ReadInto(record, count);
      HscxCommand(record, HSCX_CMD_RMC);
      return;
    }
    ReadInto(record, room);
    HandUp(record);
    if (room == count) {
      HscxCommand(record, HSCX_CMD_RMC);
      return;
    }
    count = static_cast<USHORT>(count - room);
  }
}
