/*
 * Manages an area of memory as adjoining blocks, each led by a header with its own length and that
 * of the block before. Formatting must come first; allocation then walks forward by length, and
 * freeing uses both lengths to merge neighbours. Nothing here locks, so callers must keep two
 * operations on one chain apart.
 */
#include "block_chain.h"

#include "ntctl/fatal.h"

namespace {

// Works in 64 bits so that a count near the ULONG limit cannot wrap to a small need.
constexpr ULONG64 AlignUp(ULONG64 value) { return (value + BLOCK_ALIGNMENT - 1) & ~ULONG64{BLOCK_ALIGNMENT - 1}; }

constexpr ULONG AlignDown(ULONG value) { return value & ~(BLOCK_ALIGNMENT - 1); }

SubBlockHeader* At(UCHAR* address) { return reinterpret_cast<SubBlockHeader*>(address); }

UCHAR* Bytes(SubBlockHeader* header) { return reinterpret_cast<UCHAR*>(header); }

}  // namespace

void BlockChainFormat(UCHAR* first, ULONG size, const BlockChainTags& tags) {
  NT_ASSERT_MSG(reinterpret_cast<ULONG_PTR>(first) % BLOCK_ALIGNMENT == 0, "block chain at %p is not aligned to %u",
                static_cast<void*>(first), BLOCK_ALIGNMENT);
  NT_ASSERT_MSG(size >= SUB_BLOCK_HEADER_SIZE, "block chain of %u bytes cannot hold its end marker", size);
  // With 24-byte headers, an alignment of 8 and 100 bytes, 76 is rounded down to 72: the free
  // block covers 0 to 71 and the end marker starts at 72.
  ULONG endOffset = AlignDown(size - SUB_BLOCK_HEADER_SIZE);
  if (endOffset > 0) {
    *At(first) = {tags.free, endOffset, 0, 0};
  }
  // Too small for a free block: the chain is only its end marker and every
  // allocation fails.
  *At(first + endOffset) = {tags.end, SUB_BLOCK_HEADER_SIZE, endOffset, 0};
}

void* BlockChainAlloc(UCHAR* first, ULONG size, const BlockChainTags& tags, ULONG count, ULONG_PTR owner) {
  ULONG64 need = AlignUp(count) + SUB_BLOCK_HEADER_SIZE;
  ULONG offset = 0;
  // The walk also stops at the end of the area and on a zero length of any
  // block, so a damaged chain cannot lead it astray or hold it forever.
  while (offset + SUB_BLOCK_HEADER_SIZE <= size) {
    SubBlockHeader* block = At(first + offset);
    // The end marker carries neither tag, so a search that finds no room normally ends here.
    if (block->length == 0 || (block->tag != tags.allocated && block->tag != tags.free)) {
      return nullptr;
    }
    if (block->tag == tags.free && block->length >= need) {
      block->tag = tags.allocated;
      block->owner = owner;
      // A 72-byte block asked for 40 bytes, header included, would leave 32; that is not more than
      // the slack, so the caller gets the whole block.
      if (block->length - need > BLOCK_SPLIT_SLACK) {
        ULONG rest = block->length - static_cast<ULONG>(need);
        block->length = static_cast<ULONG>(need);
        SubBlockHeader* split = At(Bytes(block) + need);
        *split = {tags.free, rest, block->length, 0};
        // The header after the split must learn its new distance back, or a later free would merge
        // from the wrong address.
        At(Bytes(split) + rest)->previousLength = rest;
      }
      return block + 1;
    }
    offset += block->length;
  }
  return nullptr;
}

void BlockChainFree(void* memory, const BlockChainTags& tags) {
  if (memory == nullptr) {
    return;
  }
  SubBlockHeader* block = SubBlockOf(memory);
  if (block->tag != tags.allocated) {
    return;
  }
  block->tag = tags.free;
  block->owner = 0;
  SubBlockHeader* next = At(Bytes(block) + block->length);
  // The following block is merged first, so the merge with the previous one below adds the
  // combined length. The end marker is not tagged free and so is never absorbed.
  if (next->tag == tags.free) {
    block->length += next->length;
    At(Bytes(block) + block->length)->previousLength = block->length;
  }
  if (block->previousLength != 0) {
    SubBlockHeader* previous = At(Bytes(block) - block->previousLength);
    if (previous->tag == tags.free) {
      previous->length += block->length;
      At(Bytes(previous) + previous->length)->previousLength = previous->length;
    }
  }
}

SubBlockHeader* SubBlockOf(void* memory) { return static_cast<SubBlockHeader*>(memory) - 1; }
