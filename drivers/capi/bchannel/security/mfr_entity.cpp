/*
 * Adds maker blocks to a connection's set-up and hands data, release and reset through to the
 * neighbour its binding names. An establish request from above goes down as an XID establish
 * request, an XID indication is answered with an XID response, and an XID confirmation is only
 * freed. Activation must come first, since it lays out the heap the maker blocks are cut from.
 */
#include "mfr_entity.h"

#include "bch_channel_record.h"
#include "buffer_descriptor.h"
#include "heap.h"
#include "lapb_primitives.h"
#include "mfr_block.h"
#include "sec_channel.h"
#include "ncci_record.h"
#include "stack_binding.h"
#include "sync_wrappers.h"
#include "trace_error.h"

namespace {

constexpr ULONG MFR_LEVEL = 4;

// Aligned for pointers, because the blocks cut from it hold them.
alignas(void*) UCHAR channelHeaps[BCH_CHANNELS][MFR_HEAP_SIZE];

void PostDown(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  secStack.post(StackBindingBelow(connection->binding, MFR_LEVEL), connection, primitive, parameter);
}

void PostUp(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  secStack.post(StackBindingAbove(connection->binding, MFR_LEVEL), connection, primitive, parameter);
}

// The XID information the link handed up: a descriptor and its copy of the
// octets, both from the channel heap.
void FreeXidInformation(ULONG_PTR parameter) {
  auto* information = reinterpret_cast<BufferDescriptor*>(parameter);
  if (information == nullptr) return;
  SyncHeapFree(information->buffer);
  SyncHeapFree(information);
}

// A new maker block in a send block, both from the channel heap; without
// room nothing is sent, and the link is not set up.
void SendMakerBlock(NcciRecord* connection, USHORT primitive) {
  void* heap = MfrChannelHeap(connection);
  auto* block = static_cast<SendBlock*>(SyncHeapAlloc(heap, sizeof(SendBlock)));
  // A pointer to the whole array, so that MfrBlockWrite can take it by reference with its length.
  auto* octets = static_cast<UCHAR(*)[MFR_BLOCK_LENGTH]>(SyncHeapAlloc(heap, MFR_BLOCK_LENGTH));
  if (block == nullptr || octets == nullptr) {
    SyncHeapFree(block);
    SyncHeapFree(octets);
    TraceError("MfrEntity: no room for a maker block; the XID exchange does not take place");
    return;
  }
  SendBlockClear(block);
  MfrBlockWrite(*octets);
  block->data = *octets;
  block->length = MFR_BLOCK_LENGTH;
  PostDown(connection, primitive, reinterpret_cast<ULONG_PTR>(block));
}

}  // namespace

// B channels count from 1, so channel 1 has heap 0.
void* MfrChannelHeap(NcciRecord* connection) { return channelHeaps[connection->bChannel - 1]; }

void MfrEntity(NcciRecord* connection, USHORT primitive, ULONG_PTR parameter) {
  if (connection == nullptr) {
    SyncHeapFree(reinterpret_cast<void*>(parameter));
    return;
  }
  switch (primitive) {
    case BL_ACTIVATE:
      HeapInit(MfrChannelHeap(connection), MFR_HEAP_SIZE, HEAP_NUMBER_MANUFACTURER);
      break;
    case BL_ESTABLISH_REQ:
      // The request's own parameter ends here; the maker block travels down in its place.
      SyncHeapFree(reinterpret_cast<void*>(parameter));
      SendMakerBlock(connection, BL_XID_ESTABLISH_REQ);
      break;
    case BL_ESTABLISH_RESP:
    case BL_RELEASE_REQ:
    case BL_RESET_REQ:
    case BL_DATA_RESP:
    case BL_DATA_REQ:
      PostDown(connection, primitive, parameter);
      break;
    case BL_ESTABLISH_IND:
    case BL_ESTABLISH_CONF:
    case BL_RELEASE_IND:
    case BL_RELEASE_CONF:
    case BL_RESET_IND:
    case BL_DATA_IND:
    case BL_DATA_CONF:
      PostUp(connection, primitive, parameter);
      break;
    case BL_XID_IND:
      // Freed before the answer is allocated, so that its room in the small heap can serve for the
      // new block.
      FreeXidInformation(parameter);
      SendMakerBlock(connection, BL_XID_RESP);
      break;
    case BL_XID_CONF:
      FreeXidInformation(parameter);
      break;
    default:
      break;
  }
}
