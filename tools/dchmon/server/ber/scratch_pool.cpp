/*
 * Bump allocation from a growing chain of zero-filled blocks, and linked lists whose nodes are
 * taken from it. One process-wide pool backs the free functions, so ScratchPoolInit must run
 * before them, and what they returned is dead after ScratchPoolReset. Memory comes only from the
 * newest block; what is left of an earlier one stays unused.
 */
#include "scratch_pool.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "decode_abort.h"

namespace dchmon {
namespace {

// Values hold pointers, so the pool hands out pointer-aligned octets.
constexpr std::size_t ALIGNMENT = alignof(void*);

std::optional<ScratchPool> processPool;

}  // namespace

ScratchPool::Block ScratchPool::MakeBlock(std::size_t size) {
  Block block;
  // The trailing () zero-fills the array; nothrow turns a lack of memory into an empty block of
  // size 0.
  block.data.reset(new (std::nothrow) std::uint8_t[size]());
  block.size = block.data ? size : 0;
  return block;
}

ScratchPool::ScratchPool(std::size_t firstSize, std::size_t growthSize) : growthSize_(growthSize) {
  blocks_.push_back(MakeBlock(firstSize));
}

void* ScratchPool::Alloc(std::size_t n) {
  if (blocks_[current_].size - blocks_[current_].used < n) {
    Block block = MakeBlock(std::max(growthSize_, n));
    if (!block.data) return nullptr;
    blocks_.push_back(std::move(block));
    current_ = blocks_.size() - 1;
  }
  Block& block = blocks_[current_];
  void* result = block.data.get() + block.used;
  // Rounding up keeps the next result aligned. The min covers a block whose size is no multiple:
  // 601 octets in a block of 601 would step by 608, and used beyond size would make the
  // subtraction above wrap.
  const std::size_t step = (n + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
  block.used = std::min(block.size, block.used + step);
  return result;
}

void ScratchPool::Reset() {
  Block& first = blocks_.front();
  // Only octets handed out can have been written, so clearing those restores the zero fill.
  if (first.used != 0) std::memset(first.data.get(), 0, first.used);
  first.used = 0;
  blocks_.resize(1);
  current_ = 0;
}

void ScratchPoolInit(std::size_t firstSize, std::size_t growthSize) { processPool.emplace(firstSize, growthSize); }

void* ScratchAlloc(std::size_t n) { return processPool->Alloc(n); }

void ScratchPoolReset() { processPool->Reset(); }

void* ScratchAllocOrAbort(std::size_t n) {
  void* memory = ScratchAlloc(n);
  if (memory == nullptr) DecodeAbort(CODE_NO_MEMORY);
  return memory;
}

ValueList* ValueListNew(std::uint32_t elementSize) {
  auto* list = static_cast<ValueList*>(ScratchAllocOrAbort(sizeof(ValueList)));
  list->elementSize = elementSize;
  return list;
}

void* ValueListAppend(ValueList& list) {
  // Node and element share one allocation, so node + 1 is the element. The node's next is null
  // from the zero fill.
  auto* node = static_cast<ValueListNode*>(ScratchAllocOrAbort(sizeof(ValueListNode) + list.elementSize));
  node->prev = list.last;
  if (list.last != nullptr) {
    list.last->next = node;
  } else {
    list.first = node;
  }
  list.last = node;
  list.current = node;
  ++list.count;
  return node + 1;
}

}  // namespace dchmon
