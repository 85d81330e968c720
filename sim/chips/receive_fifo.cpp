/*
 * Stores received octets in a ring of two blocks and hands them to the host in order of arrival.
 * Push fills the newest block, EndFrame closes it with the status and byte count, Present shows
 * the oldest completed block, HostRead reads it, and Release frees it. The newest block may still
 * be filling, but an earlier one is complete. Per-frame flags are kept apart from the blocks, so a
 * frame can end while its blocks still wait for the host.
 */
#include "receive_fifo.h"

#include <cassert>

namespace sim {

ReceiveFifo::ReceiveFifo(std::size_t blockSize) : blockSize_(blockSize) {
  assert(blockSize > 0 && blockSize <= kMaxBlock);
}

void ReceiveFifo::Reset() {
  count_ = 0;
  head_ = 0;
  presented_ = false;
  readPos_ = 0;
  endPending_ = false;
  ClearFrame();
}

void ReceiveFifo::ClearFrame() {
  inFrame_ = false;
  discarding_ = false;
  overflowed_ = false;
  frameCount_ = 0;
}

ReceiveFifo::Block* ReceiveFifo::Filling() {
  if (count_ == 0) return nullptr;
  Block& tail = At(count_ - 1);
  return tail.complete ? nullptr : &tail;
}

ReceiveFifo::Block* ReceiveFifo::Open() {
  if (count_ == blocks_.size()) return nullptr;
  Block& block = At(count_++);
  block = Block{};
  return &block;
}

ReceiveFifo::PushResult ReceiveFifo::Push(UCHAR octet) {
  if (discarding_) return PushResult::Dropped;
  Block* block = Filling();
  // A full block found here was held back by framed mode. This octet proves that the frame goes
  // on, so the block is completed without an end mark and the octet goes into the next one.
  if (block && block->size == blockSize_) {
    block->complete = true;
    block = nullptr;
  }
  if (!block) block = Open();
  if (!block) {
    if (framed_ && !inFrame_) {
      // No room even for the start of a frame: the whole frame is lost.
      LoseFrame();
      return PushResult::FrameLost;
    }
    // The frame already has octets stored, so it is kept and only marked. If a block comes free
    // later, storing resumes after the gap and EndFrame still reports RDO.
    overflowed_ = true;
    return PushResult::Dropped;
  }
  block->data[block->size++] = octet;
  if (!framed_ && block->size == blockSize_) block->complete = true;
  inFrame_ = true;
  ++frameCount_;
  return PushResult::Stored;
}

void ReceiveFifo::LoseFrame() {
  // A block already started for this frame stays in the FIFO unfinished;
  // drop it too so the next frame starts clean.
  if (Filling()) --count_;
  ClearFrame();
  inFrame_ = true;
  discarding_ = true;
}

void ReceiveFifo::EndFrame(UCHAR status, bool statusInFifo) {
  if (discarding_) {
    ClearFrame();
    return;
  }
  if (!inFrame_ && !statusInFifo) return;
  if (overflowed_) status |= kStatusRdo;
  std::size_t frameCount = frameCount_ + (statusInFifo ? 1 : 0);
  Block* block = Filling();
  // The status octet needs room of its own. With a block size of 32 and a frame of 32 octets, the
  // full block is completed as it is, and a second block carries only the status, with a frame
  // count of 33.
  if (block && statusInFifo && block->size == blockSize_) {
    block->complete = true;
    block = nullptr;
  }
  if (!block) block = Open();
  ClearFrame();
  if (!block) {
    endPending_ = true;
    pendingStatus_ = status;
    pendingStatusInFifo_ = statusInFifo;
    pendingCount_ = frameCount;
    return;
  }
  CloseFrame(*block, status, statusInFifo, frameCount);
}

void ReceiveFifo::CloseFrame(Block& block, UCHAR status, bool statusInFifo,
                             std::size_t frameCount) {
  if (statusInFifo) block.data[block.size++] = status;
  block.complete = true;
  block.end = true;
  block.frameCount = frameCount;
  block.status = status;
}

ReceiveFifo::Presented ReceiveFifo::Present() {
  if (presented_ || count_ == 0 || !At(0).complete) return Presented::Nothing;
  presented_ = true;
  readPos_ = 0;
  return At(0).end ? Presented::FrameEnd : Presented::Block;
}

UCHAR ReceiveFifo::HostRead() {
  if (!presented_) return 0;
  const Block& block = At(0);
  return readPos_ < block.size ? block.data[readPos_++] : 0;
}

void ReceiveFifo::Release() {
  if (!presented_) return;
  presented_ = false;
  head_ = (head_ + 1) % blocks_.size();
  --count_;
  // The wait began with both blocks held, and one has just been freed, so Open finds room. Its
  // result is therefore used without a null check.
  if (endPending_) {
    endPending_ = false;
    CloseFrame(*Open(), pendingStatus_, pendingStatusInFifo_, pendingCount_);
  }
}

std::size_t ReceiveFifo::PresentedFrameCount() const {
  return presented_ ? At(0).frameCount : 0;
}

UCHAR ReceiveFifo::PresentedStatus() const { return presented_ ? At(0).status : 0; }

}  // namespace sim
