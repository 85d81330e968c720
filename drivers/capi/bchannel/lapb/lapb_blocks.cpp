#include "lapb_blocks.h"

#include "lapb_primitives.h"
#include "lapb_events.h"
#include "lapb_stack_access.h"
#include "lapb_timers.h"
#include "lapb_transmit.h"
#include "stack_mutex.h"
#include "sync_wrappers.h"

namespace {

void PostUp(LapbLinkRecord& link, SendBlock* block) {
  LapbPost(link, link.upperEntity, BL_DATA_CONF, reinterpret_cast<ULONG_PTR>(block));
}

bool TearingDown(const LapbLinkRecord& link) { return lapbStack.tearingDown(link.connection); }

// Unlinks `block` from the list through `next`; false when not on it.
bool Unlink(SendBlock*& head, SendBlock* block, SendBlock* SendBlock::* next) {
  for (SendBlock** at = &head; *at != nullptr; at = &((*at)->*next)) {
    if (*at == block) {
      *at = block->*next;
      return true;
    }
  }
  return false;
}

bool OnList(SendBlock* head, const SendBlock* block, SendBlock* SendBlock::* next) {
  for (; head != nullptr; head = head->*next) {
    if (head == block) return true;
  }
  return false;
}

}  // namespace

// After the flush the layer below holds nothing, so SEND_AT_LOWER is cleared on the whole queue; a
// later acknowledgement then sends those blocks straight up.
void LapbFlushLower(LapbLinkRecord& link) {
  LapbSendNow(link, link.lowerEntity, BL_FLUSH_REQ);
  LapbPost(link, link.lowerEntity, BL_FLUSH_END);
  StackMutexAcquire();
  for (SendBlock* block = link.iFrameQueue; block != nullptr; block = block->iFrameLink) {
    block->kind = static_cast<USHORT>(block->kind & ~SEND_AT_LOWER);
  }
  SendBlock* acknowledged = link.acknowledgedList;
  link.acknowledgedList = nullptr;
  const bool tearingDown = TearingDown(link);
  while (acknowledged != nullptr) {
    SendBlock* next = acknowledged->iFrameLink;
    if (!tearingDown) PostUp(link, acknowledged);
    acknowledged = next;
  }
  StackMutexRelease();
}

void LapbSettleBlocks(LapbLinkRecord& link) {
  // S and U frames alone cause no flush.
  if (link.iFrameQueue == nullptr && link.acknowledgedList == nullptr) {
    return;
  }
  // The flush has to come first: it confirms acknowledged frames as delivered before the rest of
  // the queue is refused.
  LapbFlushLower(link);
  StackMutexAcquire();
  const bool tearingDown = TearingDown(link);
  SendBlock* block = link.iFrameQueue;
  link.iFrameQueue = nullptr;
  link.lastSent = nullptr;
  link.outstanding = 0;
  while (block != nullptr) {
    // The link is read before the block goes up, because the block is no longer ours afterwards.
    SendBlock* next = block->iFrameLink;
    if (!tearingDown) {
      block->info = LAPB_NOT_DELIVERED;
      PostUp(link, block);
    }
    block = next;
  }
  StackMutexRelease();
}

void LapbFreeControlList(LapbLinkRecord& link) {
  StackMutexAcquire();
  SendBlock* control = link.controlList;
  link.controlList = nullptr;
  StackMutexRelease();
  while (control != nullptr) {
    SendBlock* next = control->controlLink;
    SyncHeapFree(control);
    control = next;
  }
}

void LapbAcknowledge(LapbLinkRecord& link) {
  StackMutexAcquire();
  // Stops at the frame numbered V(A), the first one not acknowledged: with 0, 1 and 2 outstanding
  // and V(A) 2, frames 0 and 1 leave and outstanding falls to 1. The test of outstanding keeps
  // frames not yet sent on the queue.
  while (link.outstanding >= 1 && link.iFrameQueue != nullptr && link.iFrameQueue->lapbSendSequence != link.va) {
    SendBlock* block = link.iFrameQueue;
    link.outstanding--;
    link.iFrameQueue = block->iFrameLink;
    if ((block->kind & SEND_AT_LOWER) != 0) {
      // The layer below may still be reading it: it goes up when given back.
      block->iFrameLink = nullptr;
      SendBlock** tail = &link.acknowledgedList;
      while (*tail != nullptr) tail = &(*tail)->iFrameLink;
      *tail = block;
    } else {
      PostUp(link, block);
    }
  }
  if (link.outstanding == 0) {
    link.lastSent = nullptr;
  }
  const bool sendNormal = (link.subStates & LAPB_TX_MASK) == LAPB_TX_NORMAL;
  const bool framesLeft = link.outstanding != 0 || link.iFrameQueue != nullptr;
  StackMutexRelease();
  if (sendNormal) {
    if (link.outstanding == 0) LapbTimerStop(link, LAPB_T1);
    if (framesLeft) LapbPost(link, ENTITY_LAPB_BUSY, LAPB_EV_SEND_I);
  }
}

bool LapbLowerConfirmed(LapbLinkRecord& link, SendBlock* block) {
  // Only the lists are looked at: a block not on them may be gone.
  StackMutexAcquire();
  bool queued = false;
  // Compared by address and with the head only, so control frames are freed in list order.
  if (block != nullptr && block == link.controlList) {
    link.controlList = block->controlLink;
    SyncHeapFree(block);
  } else if (Unlink(link.acknowledgedList, block, &SendBlock::iFrameLink)) {
    PostUp(link, block);
  } else if (OnList(link.iFrameQueue, block, &SendBlock::iFrameLink)) {
    block->kind = static_cast<USHORT>(block->kind & ~SEND_AT_LOWER);
    queued = true;
  }
  StackMutexRelease();
  return queued;
}
