#include "stack_ring.h"

#include <atomic>

namespace {

struct StackRing {
  StackMessage slots[STACK_RING_SLOTS];
  // Written by one side each, read by the other.
  std::atomic<ULONG> writeIndex;
  std::atomic<ULONG> readIndex;
};

StackRing stackRing;
std::atomic<ULONG> droppedCount;

ULONG Next(ULONG index) { return index + 1 == STACK_RING_SLOTS ? 0 : index + 1; }

}  // namespace

void StackRingInit() {
  stackRing.writeIndex.store(0);
  stackRing.readIndex.store(0);
  droppedCount.store(0);
}

bool StackPost(USHORT instanceId, USHORT primitive, USHORT parameter, ULONG_PTR data) {
  const ULONG write = stackRing.writeIndex.load(std::memory_order_relaxed);
  const ULONG next = Next(write);
  if (next == stackRing.readIndex.load(std::memory_order_acquire)) {
    // Losing a message without a word leaves a protocol hanging with no
    // clue why; the drop is counted and traced by the reader.
    droppedCount.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  stackRing.slots[write] = {instanceId, primitive, parameter, data};
  stackRing.writeIndex.store(next, std::memory_order_release);
  return true;
}

bool StackPending() {
  return stackRing.writeIndex.load(std::memory_order_acquire) != stackRing.readIndex.load(std::memory_order_acquire);
}

ULONG StackDroppedCount() { return droppedCount.load(std::memory_order_relaxed); }

const StackMessage* StackRingHead() {
  const ULONG read = stackRing.readIndex.load(std::memory_order_relaxed);
  if (read == stackRing.writeIndex.load(std::memory_order_acquire)) {
    return nullptr;
  }
  return &stackRing.slots[read];
}

void StackRingAdvance() {
  const ULONG read = stackRing.readIndex.load(std::memory_order_relaxed);
  stackRing.readIndex.store(Next(read), std::memory_order_release);
}
