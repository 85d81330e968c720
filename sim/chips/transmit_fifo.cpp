/*
 * Queues transmit data in a ring of two pools. HostWrite fills a separate staging pool, Commit
 * copies that behind the pools already queued, and Next drains the oldest one octet by octet.
 */
#include "transmit_fifo.h"

#include <cassert>

namespace sim {

TransmitFifo::TransmitFifo(std::size_t poolSize) : poolSize_(poolSize) {
  assert(poolSize > 0 && poolSize <= kMaxPool);
}

void TransmitFifo::Reset() {
  head_ = 0;
  count_ = 0;
  readPos_ = 0;
  host_ = Pool{};
  overflowed_ = false;
  locked_ = false;
  xprOnFree_ = false;
}

void TransmitFifo::HostWrite(UCHAR octet) {
  if (!Writable() || host_.size == poolSize_) {
    overflowed_ = true;
    return;
  }
  host_.data[host_.size++] = octet;
}

bool TransmitFifo::Commit(bool endOfFrame) {
  if (!Writable()) return false;
  Pool& pool = pools_[(head_ + count_) % pools_.size()];
  pool = host_;
  pool.end = endOfFrame;
  ++count_;
  host_ = Pool{};
  overflowed_ = false;
  if (endOfFrame) return false;
  if (count_ < pools_.size()) return true;
  // Both pools are queued now, so XPR has to wait. FreeHead passes it on in the item once a pool
  // is emptied.
  xprOnFree_ = true;
  return false;
}

TransmitFifo::Item TransmitFifo::Next() {
  Item item;
  while (HasData()) {
    Pool& pool = pools_[head_];
    if (readPos_ < pool.size) {
      item.kind = Kind::Octet;
      item.octet = pool.data[readPos_++];
      // The last octet of a pool without an end mark frees the pool in the same call. An end pool
      // stays queued until the following call reports FrameEnd.
      if (readPos_ < pool.size || pool.end) return item;
      FreeHead(item);
      return item;
    }
    bool end = pool.end;
    FreeHead(item);
    if (end) {
      item.kind = Kind::FrameEnd;
      return item;
    }
  }
  return item;
}

void TransmitFifo::FreeHead(Item& item) {
  head_ = (head_ + 1) % pools_.size();
  --count_;
  readPos_ = 0;
  item.xpr = item.xpr || xprOnFree_;
  xprOnFree_ = false;
}

}  // namespace sim
