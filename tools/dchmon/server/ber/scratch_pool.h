// Where decoded values live for the length of one Facility element: a
// chain of zero-filled blocks handed out front to back and dropped together
// by one reset, which keeps the first block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dchmon {

class ScratchPool {
 public:
  ScratchPool(std::size_t firstSize, std::size_t growthSize);

  // n zeroed octets, aligned for a pointer; nothing when no memory can be
  // had.
  void* Alloc(std::size_t n);
  void Reset();

  std::size_t BlockCount() const { return blocks_.size(); }
  // The current block's size and its octets handed out.
  std::size_t CurrentSize() const { return blocks_[current_].size; }
  std::size_t CurrentUsed() const { return blocks_[current_].used; }

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  static Block MakeBlock(std::size_t size);

  std::vector<Block> blocks_;
  std::size_t current_ = 0;
  std::size_t growthSize_;
};

// The process's pool, made once by the facility entry.
void ScratchPoolInit(std::size_t firstSize, std::size_t growthSize);
void* ScratchAlloc(std::size_t n);
void ScratchPoolReset();
// ScratchAlloc that ends the decoding (no memory, code -27) instead of
// yielding nothing.
void* ScratchAllocOrAbort(std::size_t n);

// A list of elements of one size taken from the pool, in the order
// appended.
struct ValueListNode {
  ValueListNode* prev;
  ValueListNode* next;
  // The element's data follows.
};

struct ValueList {
  ValueListNode* first;
  ValueListNode* last;
  ValueListNode* current;
  std::uint32_t count;
  std::uint32_t elementSize;
};

ValueList* ValueListNew(std::uint32_t elementSize);
void* ValueListAppend(ValueList& list);

}  // namespace dchmon
