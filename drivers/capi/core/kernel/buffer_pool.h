// The fixed buffer pools of a B-channel connection: a pool record, a small
// heap holding the descriptor table and the spare buffer, and eight data
// buffers, all in one static block per B channel.
#pragma once

#include "block_chain.h"
#include "buffer_descriptor.h"
#include "heap.h"
#include "ntdef.h"

// The fields, in order, of the buffer part of an application record, so that
// the buffer code serves applications and pools alike.
struct BchPoolRecord {
  void* heap;
  USHORT heapSize;
  USHORT maxLogicalConnection;
  USHORT maxBDataLen;
  USHORT maxBDataBlocks;
  UCHAR* dataArea;
  USHORT bufferSize;  // maxBDataLen + 6
  USHORT descriptorCount;
  BufferDescriptor* descriptors;
  UCHAR* spareBuffer;
};

inline constexpr USHORT BCH_POOL_DATA_BLOCKS = 8;
inline constexpr USHORT BCH_POOL_DESCRIPTORS = BCH_POOL_DATA_BLOCKS + 1;
inline constexpr USHORT BCH_POOL_SPARE_SIZE = 6;
inline constexpr USHORT BCH_POOL_DATA_LENGTH = 2048;
inline constexpr USHORT BCH_POOL_SMALL_DATA_LENGTH = 1024;
inline constexpr ULONG BCH_POOL_CHANNELS = 2;

namespace bch_pool_detail {
constexpr ULONG Align(ULONG value) { return (value + BLOCK_ALIGNMENT - 1) & ~(BLOCK_ALIGNMENT - 1); }
}  // namespace bch_pool_detail

// The pool's heap holds exactly the descriptor table and the spare buffer:
// its header, two sub-blocks and the end marker. Measured from the records,
// as their sizes follow the machine's pointer width. The table's block only
// splits when more than the split slack is left behind it, so the spare
// buffer's block is at least that large.
inline constexpr ULONG BCH_POOL_SPARE_BLOCK =
    bch_pool_detail::Align(BCH_POOL_SPARE_SIZE) + SUB_BLOCK_HEADER_SIZE > BLOCK_SPLIT_SLACK
        ? bch_pool_detail::Align(BCH_POOL_SPARE_SIZE) + SUB_BLOCK_HEADER_SIZE
        : bch_pool_detail::Align(BLOCK_SPLIT_SLACK + 1);
inline constexpr USHORT BCH_POOL_HEAP_SIZE = static_cast<USHORT>(
    sizeof(HeapHeader) + bch_pool_detail::Align(BCH_POOL_DESCRIPTORS * sizeof(BufferDescriptor)) +
    SUB_BLOCK_HEADER_SIZE + BCH_POOL_SPARE_BLOCK + SUB_BLOCK_HEADER_SIZE);

constexpr ULONG BchPoolBlockSize(USHORT dataLength) {
  return bch_pool_detail::Align(sizeof(BchPoolRecord)) + bch_pool_detail::Align(BCH_POOL_HEAP_SIZE) +
         BCH_POOL_DATA_BLOCKS * (dataLength + ULONG{BCH_POOL_SPARE_SIZE});
}

// The static blocks, one of each kind per B channel (index 0 or 1).
void* BchPoolBlock(ULONG channelIndex);
void* BchPoolSmallBlock(ULONG channelIndex);

// Formats the block: 8 x 2048 bytes (heap 41) or 8 x 1024 bytes (heap 36).
// Descriptors 0..7 point at the data buffers, 8 at the spare buffer; all
// start free.
BchPoolRecord* BchPoolCreate(void* block);
BchPoolRecord* BchPoolCreateSmall(void* block);

// Gives the descriptor table and the spare buffer back to the pool's heap;
// serves both kinds.
void BchPoolDestroy(BchPoolRecord* pool);
