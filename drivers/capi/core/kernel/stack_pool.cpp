/*
 * Binds the block-chain routines to one static array and the pool's own tags. PoolInit must format
 * the array before the first allocation.
 */
#include "stack_pool.h"

#include "block_chain.h"

namespace {

constexpr BlockChainTags kPoolTags{POOL_TAG_FREE, POOL_TAG_ALLOCATED, POOL_TAG_END};

// The area plus its end marker.
constexpr ULONG kChainSize = STACK_POOL_SIZE + SUB_BLOCK_HEADER_SIZE;

// Aligned for SubBlockHeader because the chain's headers lie in the array itself.
alignas(SubBlockHeader) UCHAR stackPool[kChainSize];

}  // namespace

void PoolInit() { BlockChainFormat(stackPool, kChainSize, kPoolTags); }

void* PoolAlloc(ULONG size) { return BlockChainAlloc(stackPool, kChainSize, kPoolTags, size, 0); }

void PoolFree(void* memory) { BlockChainFree(memory, kPoolTags); }

void* StackPoolArea() { return stackPool; }
