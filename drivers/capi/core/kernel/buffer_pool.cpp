/*
 * Lays out a B-channel buffer pool in one static block: the record, then its small heap, then the
 * data buffers. Both kinds share one routine and differ in data length and heap number. The heap
 * supplies the descriptor table and the spare buffer, and destroying a pool returns just those
 * two.
 */
#include "buffer_pool.h"

#include <cstring>

#include "ntctl/fatal.h"
#include "sync_wrappers.h"

namespace {

using bch_pool_detail::Align;

// The alignment matters because the record and the heap's headers are placed directly in these
// bytes. The buffers take 8 x 2054 bytes here and 8 x 1030 in the small blocks, both multiples of
// 8.
alignas(SubBlockHeader) UCHAR poolBlocks[BCH_POOL_CHANNELS][BchPoolBlockSize(BCH_POOL_DATA_LENGTH)];
alignas(SubBlockHeader) UCHAR smallPoolBlocks[BCH_POOL_CHANNELS][BchPoolBlockSize(BCH_POOL_SMALL_DATA_LENGTH)];

BchPoolRecord* Create(void* block, USHORT dataLength, USHORT heapNumber) {
  auto* bytes = static_cast<UCHAR*>(block);
  auto* pool = static_cast<BchPoolRecord*>(block);
  UCHAR* heap = bytes + Align(sizeof(BchPoolRecord));
  HeapInit(heap, BCH_POOL_HEAP_SIZE, heapNumber);
  *pool = {};
  pool->heap = heap;
  pool->heapSize = BCH_POOL_HEAP_SIZE;
  pool->maxLogicalConnection = 1;
  pool->maxBDataLen = dataLength;
  pool->maxBDataBlocks = BCH_POOL_DATA_BLOCKS;
  pool->dataArea = heap + Align(BCH_POOL_HEAP_SIZE);
  pool->bufferSize = static_cast<USHORT>(dataLength + BCH_POOL_SPARE_SIZE);
  pool->descriptorCount = BCH_POOL_DESCRIPTORS;
  // The table is allocated before the spare buffer, the order for which the heap size was worked
  // out.
  pool->descriptors = static_cast<BufferDescriptor*>(
      HeapAlloc(heap, static_cast<USHORT>(BCH_POOL_DESCRIPTORS * sizeof(BufferDescriptor))));
  pool->spareBuffer = static_cast<UCHAR*>(HeapAlloc(heap, BCH_POOL_SPARE_SIZE));
  // The heap is measured to hold exactly these two; anything else is a
  // build fault.
  NT_ASSERT_MSG(pool->descriptors != nullptr && pool->spareBuffer != nullptr,
                "buffer pool heap of %u bytes cannot hold its descriptor table", BCH_POOL_HEAP_SIZE);
  // Heap memory may hold the contents of an earlier pool; zeroed flags make every descriptor free.
  std::memset(static_cast<void*>(pool->descriptors), 0, BCH_POOL_DESCRIPTORS * sizeof(BufferDescriptor));
  for (USHORT i = 0; i < BCH_POOL_DATA_BLOCKS; ++i) {
    // In a large pool, descriptor 1 starts 2054 bytes into the data area and descriptor 7 at
    // 14378.
    pool->descriptors[i].buffer = pool->dataArea + i * pool->bufferSize;
    pool->descriptors[i].capacity = pool->bufferSize;
  }
  pool->descriptors[BCH_POOL_DATA_BLOCKS].buffer = pool->spareBuffer;
  pool->descriptors[BCH_POOL_DATA_BLOCKS].capacity = BCH_POOL_SPARE_SIZE;
  return pool;
}

}  // namespace

// The index is not checked and must be below BCH_POOL_CHANNELS.
void* BchPoolBlock(ULONG channelIndex) { return poolBlocks[channelIndex]; }

void* BchPoolSmallBlock(ULONG channelIndex) { return smallPoolBlocks[channelIndex]; }

BchPoolRecord* BchPoolCreate(void* block) { return Create(block, BCH_POOL_DATA_LENGTH, HEAP_NUMBER_BCH_POOL); }

BchPoolRecord* BchPoolCreateSmall(void* block) {
  return Create(block, BCH_POOL_SMALL_DATA_LENGTH, HEAP_NUMBER_SAMPLE_POOL);
}

// The record keeps both pointers, so the pool must not be used again until it is created anew in
// its block.
void BchPoolDestroy(BchPoolRecord* pool) {
  SyncHeapFree(pool->descriptors);
  SyncHeapFree(pool->spareBuffer);
}
