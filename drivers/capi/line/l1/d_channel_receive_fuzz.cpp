// What the line and the chip hand layer 1 for a received frame: any run of
// FIFO blocks and frame ends, any RSTA, RBCL and octets. Each frame is
// gathered within its buffer and routed to the users whose address it
// carries; nothing overruns, and the stack pool holds nothing afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "adapter_record.h"
#include "block_chain.h"
#include "d_channel_receive.h"
#include "d_frame.h"
#include "forward_seams.h"
#include "l1_entity.h"
#include "l1_trace.h"
#include "layer_registry.h"
#include "stack_pool.h"
#include "stack_ring.h"

namespace {

// The chip's answers, taken from the input in order; 0 once it runs out.
const std::uint8_t* input;
std::size_t left;

UCHAR Next() {
  if (left == 0) return 0;
  --left;
  return *input++;
}

UCHAR ChipRead(USHORT, UCHAR) { return Next(); }
void ChipWrite(USHORT, UCHAR, UCHAR) {}
void FifoRead(USHORT, PUCHAR buffer, USHORT count) {
  for (USHORT i = 0; i < count; ++i) buffer[i] = Next();
}

ULONG_PTR User(ULONG_PTR, USHORT primitive, USHORT parameter, ULONG_PTR) {
  return primitive == INSTANCE_CREATE ? parameter : 0;
}

void AddAddress(ULONG_PTR layer1, USHORT user, USHORT sapi, USHORT tei) {
  auto* address = static_cast<LinkAddress*>(PoolAlloc(sizeof(LinkAddress)));
  *address = {user, sapi, tei};
  L1Entity(layer1, L1_SET_ADDRESS, 1, reinterpret_cast<ULONG_PTR>(address));
}

// Hands frames to layer 1 as the stack thread would, and frees what layer 1
// gives its users as they would.
void Deliver(ULONG_PTR layer1) {
  for (const StackMessage* m = StackRingHead(); m != nullptr; m = StackRingHead()) {
    const StackMessage message = *m;
    StackRingAdvance();
    if (message.primitive == L1_RECEIVED_FRAME) {
      L1Entity(layer1, message.primitive, message.parameter, message.data);
    } else if (message.primitive == L1_FRAME_IND) {
      auto* frame = reinterpret_cast<DFrameRx*>(message.data);
      if (frame->length >= D_RX_BUFFER) std::abort();
      PoolFree(frame->octets);
      PoolFree(frame);
    } else if (message.primitive == L1_TRACE_IND) {
      auto* record = reinterpret_cast<L1TraceRecord*>(message.data);
      PoolFree(record->data);
      PoolFree(record);
    }
  }
}

bool PoolEmpty() {
  for (const auto* bytes = static_cast<const UCHAR*>(StackPoolArea());;) {
    const auto* header = reinterpret_cast<const SubBlockHeader*>(bytes);
    if (header->tag == POOL_TAG_END || header->length == 0) return true;
    if (header->tag == POOL_TAG_ALLOCATED) return false;
    bytes += header->length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input = data;
  left = size;
  PoolInit();
  StackRingInit();
  LayerRegistryInit();
  forwardSeams = {};
  forwardSeams.l2Entity = User;
  AdapterRecord controller{};
  controller.HardwareKind = HW_KIND_INDEX_PORT;
  controller.ControllerNumber = 1;
  controller.HwAccess.IsacRead = ChipRead;
  controller.HwAccess.IsacWrite = ChipWrite;
  controller.HwAccess.IsacFifoRead = FifoRead;
  const ULONG_PTR layer1 = L1Entity(0, INSTANCE_CREATE, 0x0101, 0);
  reinterpret_cast<L1Instance*>(layer1)->adapter = &controller;
  const auto user = static_cast<USHORT>(LayerCreateInstance(LAYER_CLASS_L2));
  AddAddress(layer1, user, 0xFFFF, 0xFFFF);
  AddAddress(layer1, user, 0, 0xFFFF);
  AddAddress(layer1, user, 63, 127);
  L1Entity(layer1, L1_SET_TRACE_USER, 1, user);
  // Each step: bit 0 a frame end (RME) or a full block (RPF).
  while (left > 0) {
    IsacReceiveFrame(reinterpret_cast<L1Instance*>(layer1), Next() & 1);
    Deliver(layer1);
  }
  L1Entity(layer1, INSTANCE_DESTROY, 0, 0);
  if (!PoolEmpty()) std::abort();
  return 0;
}
