#include "lapb_transmit.h"

#include <cstring>

#include "lapb_primitives.h"
#include "heap.h"
#include "lapb_events.h"
#include "lapb_frame_codec.h"
#include "lapb_stack_access.h"
#include "stack_mutex.h"
#include "sync_wrappers.h"

namespace {

SendBlock* LapbAllocFrame() {
  auto* block = static_cast<SendBlock*>(SyncHeapAlloc(GeneralHeap(), sizeof(SendBlock)));
  if (block == nullptr) {
    return nullptr;
  }
  SendBlockClear(block);
  return block;
}

// Puts `length` header octets in front of the block's header.
void PrependHeader(SendBlock& block, const UCHAR* header, USHORT length) {
  // The header grows towards lower addresses, so the block needs free room in front; an octet pair
  // moves the pointer back by 2.
  block.header -= length;
  block.headerLength = static_cast<USHORT>(block.headerLength + length);
  std::memcpy(block.header, header, length);
}

void SendControlFrame(LapbLinkRecord& link, SendBlock* block, USHORT kind) {
  // Listed before it is posted, so the block is already on its list when the layer below gets it.
  LapbQueueBlock(link, block, kind);
  LapbPost(link, link.lowerEntity, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(block));
}

template <typename List>
void AppendTo(SendBlock*& head, SendBlock* block, List link) {
  block->*link = nullptr;
  SendBlock** at = &head;
  while (*at != nullptr) at = &((*at)->*link);
  *at = block;
}

}  // namespace

void LapbQueueBlock(LapbLinkRecord& link, SendBlock* block, USHORT kind) {
  StackMutexAcquire();
  block->kind = kind;
  if (kind == SEND_KIND_I) {
    AppendTo(link.iFrameQueue, block, &SendBlock::iFrameLink);
  } else {
    AppendTo(link.controlList, block, &SendBlock::controlLink);
  }
  StackMutexRelease();
}

void LapbSendUFrame(LapbLinkRecord& link, UCHAR code, bool command, USHORT pf, UCHAR* information,
                    USHORT informationLength) {
  SendBlock* block = LapbAllocFrame();
  // Without memory the frame is dropped and the caller is not told.
  if (block == nullptr) {
    return;
  }
  UCHAR header[LAPB_MAX_HEADER];
  PrependHeader(*block, header, LapbWriteUHeader(link, header, code, command, pf));
  if (code == LAPB_XID && information != nullptr) {
    // Referenced, not copied: the information must outlive the sending of the frame.
    block->data = information;
    block->length = informationLength;
  }
  SendControlFrame(link, block, SEND_KIND_U);
}

void LapbSendSFrame(LapbLinkRecord& link, UCHAR code, bool command, USHORT pf) {
  SendBlock* block = LapbAllocFrame();
  if (block == nullptr) {
    return;
  }
  UCHAR header[LAPB_MAX_HEADER];
  PrependHeader(*block, header, LapbWriteSHeader(link, header, code, command, pf, link.vr));
  SendControlFrame(link, block, SEND_KIND_S);
}

void LapbBuildIFrame(LapbLinkRecord& link, SendBlock* block) {
  block->lapbSendSequence = link.vs;
  block->iFrameLink = nullptr;
  UCHAR header[LAPB_MAX_HEADER];
  PrependHeader(*block, header, LapbWriteIHeader(link, header, link.vs, link.vr, block->flags));
  // With modulus 8 the number after 7 is 0; the block keeps its own 7.
  link.vs = static_cast<USHORT>((link.vs + 1) % link.modulus);
  LapbQueueBlock(link, block, SEND_KIND_I);
  LapbPost(link, ENTITY_LAPB_BUSY, LAPB_EV_SEND_I);
}

// N(R) is written again because V(R) may have moved since the frame was built: built at 2 and sent
// at 4, it acknowledges up to 4.
void LapbHandIFrameDown(LapbLinkRecord& link, SendBlock* block) {
  // The LAPB header is the frame's first octets, in front of any header an
  // entity above put there.
  LapbRewriteNr(link, block->header, block->lapbSendSequence, link.vr);
  block->kind = static_cast<USHORT>(block->kind | SEND_AT_LOWER);
  LapbPost(link, link.lowerEntity, BL_DATA_REQ, reinterpret_cast<ULONG_PTR>(block));
}
