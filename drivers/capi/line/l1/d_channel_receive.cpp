#include "d_channel_receive.h"

#include "adapter_record.h"
#include "chip_registers.h"
#include "d_frame.h"
#include "isac_chip.h"
#include "l1_entity.h"
#include "stack_pool.h"
#include "stack_ring.h"

namespace {

constexpr UCHAR RBCL_COUNT = 0x1F;

UCHAR Read(L1Instance* layer1, UCHAR reg) { return layer1->adapter->HwAccess.IsacRead(layer1->adapter->IsacPort, reg); }

USHORT StatusOf(UCHAR rsta) {
  USHORT status = 0;
  if (rsta & ISAC_RSTA_RDO) status |= D_RX_OVERFLOW;
  if (!(rsta & ISAC_RSTA_CRC_OK)) status |= D_RX_CRC_ERROR;
  if (rsta & ISAC_RSTA_RAB) status |= D_RX_ABORTED;
  return status;
}

// The frame goes to layer 1. When no record can be had, or the stack ring
// refuses it, the buffer goes back to the pool and the frame is lost.
void HandOver(L1Instance* layer1) {
  auto* frame = static_cast<DFrameRx*>(PoolAlloc(sizeof(DFrameRx)));
  if (frame != nullptr) {
    frame->status = layer1->rxStatus;
    frame->length = layer1->rxLength;
    frame->octets = layer1->rxBuffer;
    if (!StackPost(layer1->instanceId, L1_RECEIVED_FRAME, 0, reinterpret_cast<ULONG_PTR>(frame))) {
      PoolFree(frame);
      frame = nullptr;
    }
  }
  if (frame == nullptr) PoolFree(layer1->rxBuffer);
  layer1->rxBuffer = nullptr;
  layer1->rxStatus = 0;
}

}  // namespace

void IsacReceiveFrame(L1Instance* layer1, ULONG frameEnd) {
  if (layer1->rxBuffer == nullptr && !(layer1->rxStatus & D_RX_DISCARDING)) {
    layer1->rxStatus = 0;
    layer1->rxLength = 0;
    layer1->rxBuffer = static_cast<UCHAR*>(PoolAlloc(D_RX_BUFFER));
    // Without a buffer the frame is acknowledged block by block until its end.
    if (layer1->rxBuffer == nullptr) layer1->rxStatus = D_RX_DISCARDING;
  }
  if (layer1->rxStatus & D_RX_DISCARDING) {
    if (frameEnd) layer1->rxStatus = 0;
  } else {
    bool ended = frameEnd != 0;
    bool statusRead = false;
    UCHAR rsta = 0;
    USHORT count = D_RX_BLOCK;
    if (ended) {
      rsta = Read(layer1, ISAC_RSTA);
      statusRead = true;
      count = 0;
      if (rsta & ISAC_RSTA_VFR) {
        count = Read(layer1, ISAC_RBCL) & RBCL_COUNT;
        if (count == 0) count = D_RX_BLOCK;
      }
    }
    if (layer1->rxLength + count >= D_RX_BUFFER) {
      // Too long: cut here and let the receiver drop the rest.
      layer1->rxStatus |= D_RX_TOO_LONG;
      IsacCommand(layer1, ISAC_CMD_RRES);
      ended = true;
    } else if (count > 0) {
      layer1->adapter->HwAccess.IsacFifoRead(layer1->adapter->IsacPort, layer1->rxBuffer + layer1->rxLength, count);
      layer1->rxLength = static_cast<USHORT>(layer1->rxLength + count);
    }
    if (ended) {
      if (statusRead) layer1->rxStatus |= StatusOf(rsta);
      HandOver(layer1);
    }
  }
  IsacCommand(layer1, ISAC_CMD_RMC);
}
