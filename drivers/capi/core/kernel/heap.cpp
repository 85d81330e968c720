/*
 * Lays a heap header at the start of a fixed block and leaves the rest to the block chain code,
 * which formats, allocates and frees sub-blocks by their tags. HeapInit must come before the first
 * HeapAlloc, which reads the chain's size from that header.
 */
#include "heap.h"

#include "block_chain.h"
#include "ntctl/fatal.h"

namespace {

constexpr BlockChainTags kHeapTags{HEAP_TAG_FREE, HEAP_TAG_ALLOCATED, HEAP_TAG_END};

alignas(SubBlockHeader) UCHAR generalHeap[GENERAL_HEAP_SIZE];

UCHAR* Chain(void* heap) { return static_cast<UCHAR*>(heap) + sizeof(HeapHeader); }

}  // namespace

void HeapInit(void* block, USHORT size, USHORT heapNumber) {
  NT_ASSERT_MSG(size >= sizeof(HeapHeader) + SUB_BLOCK_HEADER_SIZE, "heap %u of %u bytes cannot hold its headers",
                heapNumber, size);
  NT_ASSERT_MSG(reinterpret_cast<ULONG_PTR>(block) % BLOCK_ALIGNMENT == 0, "heap %u at %p is not aligned to %u",
                heapNumber, block, BLOCK_ALIGNMENT);
  // The header's 16 bytes come off the size: the general heap's 3854 bytes leave a chain of 3838.
  auto* header = static_cast<HeapHeader*>(block);
  *header = {heapNumber, size - static_cast<ULONG>(sizeof(HeapHeader)), {0, 0}};
  BlockChainFormat(Chain(block), header->netSize, kHeapTags);
}

void* HeapAlloc(void* heap, USHORT size) {
  if (heap == nullptr || size == 0) {
    return nullptr;
  }
  return BlockChainAlloc(Chain(heap), static_cast<HeapHeader*>(heap)->netSize, kHeapTags, size,
                         reinterpret_cast<ULONG_PTR>(heap));
}

// Takes no heap, so the tags around the memory must identify it.
void HeapFree(void* memory) { BlockChainFree(memory, kHeapTags); }

void GeneralHeapInit() { HeapInit(generalHeap, GENERAL_HEAP_SIZE, HEAP_NUMBER_GENERAL); }

void* GeneralHeap() { return generalHeap; }
