/*
 * Feeds queued D-channel frames to the ISAC load by load and frees them afterwards. DTxStart makes
 * the queue head current; each later call of IsacTransmitFrame writes at most one load, and the
 * call after the last load traces and frees the frame and moves to the next head. headerSent and
 * dataSent record how far the current frame has got, so a path that restarts or abandons it takes
 * both back to zero. The current frame stays linked in the queue while it is sent.
 */
#include "d_channel_transmit.h"

#include <algorithm>
#include <span>

#include "adapter_record.h"
#include "chip_registers.h"
#include "isac_chip.h"
#include "l1_trace.h"
#include "l1_users.h"
#include "stack_pool.h"

namespace {

constexpr UCHAR CIX0_AR8 = 0x23;
constexpr UCHAR CIX0_AR10 = 0x27;
constexpr USHORT PRIORITY_CLASS_2 = 1;
constexpr ULONG FIFO_WAIT_READS = 30000;

void Write(L1Instance* layer1, UCHAR reg, UCHAR value) {
  layer1->adapter->HwAccess.IsacWrite(layer1->adapter->IsacPort, reg, value);
}

// The FIFO is written after at most FIFO_WAIT_READS reads, ready or not.
void WaitTransmitFifo(L1Instance* layer1) {
  const AdapterRecord* controller = layer1->adapter;
  for (ULONG reads = 0; reads < FIFO_WAIT_READS; ++reads) {
    if (controller->HwAccess.IsacRead(controller->IsacPort, ISAC_STAR) & ISAC_STAR_XFW) return;
  }
}

void FifoWrite(L1Instance* layer1, const UCHAR* octets, USHORT count) {
  WaitTransmitFifo(layer1);
  layer1->adapter->HwAccess.IsacFifoWrite(layer1->adapter->IsacPort, const_cast<UCHAR*>(octets), count);
}

// Takes the frame out at either end or in the middle: with A, B, C queued, removing A makes B the
// head. current is left alone, so a caller that unlinks the current frame has to replace it.
void Unlink(L1Instance* layer1, DFrameTx* frame) {
  if (frame->prev != nullptr) frame->prev->next = frame->next;
  if (frame->next != nullptr) frame->next->prev = frame->prev;
  if (layer1->queueHead == frame) layer1->queueHead = frame->next;
}

void Free(DFrameTx* frame) {
  PoolFree(frame->data);
  PoolFree(frame);
}

// Both counts must have reached the frame's lengths: a 4-octet header with 40 data octets is
// complete only at headerSent 4 and dataSent 40.
bool LastLoadSent(const L1Instance* layer1) {
  const DFrameTx* frame = layer1->current;
  return layer1->headerSent >= frame->headerLength && layer1->dataSent >= frame->dataLength;
}

// The next load of the current frame: its C/I priority and header first, then
// data up to 32 octets a load.
void WriteNextLoad(L1Instance* layer1) {
  DFrameTx* frame = layer1->current;
  if (layer1->headerSent == 0) {
    Write(layer1, ISAC_CIX0, frame->priority == PRIORITY_CLASS_2 ? CIX0_AR10 : CIX0_AR8);
    if (frame->headerLength > 0) {
      const USHORT headerLength = std::min<USHORT>(frame->headerLength, D_FRAME_HEADER_MAX);
      FifoWrite(layer1, frame->header, headerLength);
      layer1->headerSent = frame->headerLength;
      if (frame->dataLength == 0) {
        IsacCommand(layer1, ISAC_CMD_XTF_XME);
        return;
      }
    }
  }
  const USHORT remaining = static_cast<USHORT>(frame->dataLength - layer1->dataSent);
  if (remaining == 0) return;
  // The first data shares its load with the header.
  const USHORT room = layer1->dataSent == 0 ? static_cast<USHORT>(D_TX_CHUNK - std::min<USHORT>(frame->headerLength, D_TX_CHUNK))
                                            : D_TX_CHUNK;
  // With a 4-octet header and 40 data octets the first load takes 28 data octets and goes out with
  // XTF; the second takes the last 12 and also ends the message.
  const USHORT chunk = std::min(remaining, room);
  FifoWrite(layer1, frame->data + layer1->dataSent, chunk);
  layer1->dataSent = static_cast<USHORT>(layer1->dataSent + chunk);
  IsacCommand(layer1, layer1->dataSent >= frame->dataLength ? ISAC_CMD_XTF_XME : ISAC_CMD_XTF);
}

}  // namespace

void DTxQueueAppend(L1Instance* layer1, DFrameTx* frame) {
  frame->next = nullptr;
  frame->prev = nullptr;
  if (layer1->queueHead == nullptr) {
    layer1->queueHead = frame;
    return;
  }
  DFrameTx* tail = layer1->queueHead;
  while (tail->next != nullptr) tail = tail->next;
  tail->next = frame;
  frame->prev = tail;
}

void DTxStart(L1Instance* layer1) {
  if (layer1->current != nullptr || layer1->state != L1_STATE_ACTIVATED) return;
  layer1->headerSent = 0;
  layer1->dataSent = 0;
  layer1->current = layer1->queueHead;
  IsacTransmitFrame(layer1);
  if (layer1->current == nullptr) L1NotifyQueueEmpty(layer1);
}

void IsacTransmitFrame(L1Instance* layer1) {
  layer1->txBusy = 1;
  // Complete counts mean that this call answers the last load, so the frame can go. DTxTraceFrame
  // frees it, and current points at freed memory until it is set to the new head.
  if (layer1->current != nullptr && LastLoadSent(layer1)) {
    DTxTraceFrame(layer1, layer1->current);
    layer1->headerSent = 0;
    layer1->dataSent = 0;
    layer1->current = layer1->queueHead;
    if (layer1->current == nullptr) L1NotifyQueueEmpty(layer1);
  }
  if (layer1->current != nullptr) WriteNextLoad(layer1);
  layer1->txBusy = 0;
}

void IsacTransmitRestart(L1Instance* layer1) {
  if (layer1->current == nullptr) return;
  // The counts go back first; left at the end of the frame, they would make IsacTransmitFrame take
  // the lost frame as sent and free it.
  DTxTransmitterReset(layer1);
  if (layer1->state == L1_STATE_ACTIVATED) IsacTransmitFrame(layer1);
}

void DTxTransmitterReset(L1Instance* layer1) {
  layer1->headerSent = 0;
  layer1->dataSent = 0;
}

void DTxTraceFrame(L1Instance* layer1, DFrameTx* frame) {
  if (!LineWithoutDChannel(layer1->adapter)) {
    const USHORT headerLength = std::min<USHORT>(frame->headerLength, D_FRAME_HEADER_MAX);
    L1TraceFrame(layer1, L1_TRACE_SENT, std::span<const UCHAR>(frame->header, headerLength),
                 std::span<const UCHAR>(frame->data, frame->dataLength));
  }
  Unlink(layer1, frame);
  Free(frame);
}

void DTxDiscardLink(L1Instance* layer1, USHORT link) {
  bool restart = false;
  if (layer1->current != nullptr && layer1->current->link == link) {
    IsacCommand(layer1, ISAC_CMD_XRES);
    // Cleared before the loop frees the frame it points to. With frames of links 5, 7, 5 queued,
    // the first being sent and link 5 discarded, the middle one remains and DTxStart begins it if
    // layer 1 is activated.
    layer1->current = nullptr;
    layer1->headerSent = 0;
    layer1->dataSent = 0;
    restart = true;
  }
  for (DFrameTx* frame = layer1->queueHead; frame != nullptr;) {
    DFrameTx* next = frame->next;
    if (frame->link == link) DTxTraceFrame(layer1, frame);
    frame = next;
  }
  L1NotifyQueueEmpty(layer1);
  if (restart) DTxStart(layer1);
}

void DTxQueueFlush(L1Instance* layer1) {
  for (DFrameTx* frame = layer1->queueHead; frame != nullptr;) {
    DFrameTx* next = frame->next;
    Free(frame);
    frame = next;
  }
  layer1->queueHead = nullptr;
  layer1->current = nullptr;
  layer1->txBusy = 0;
  layer1->headerSent = 0;
  layer1->dataSent = 0;
}
