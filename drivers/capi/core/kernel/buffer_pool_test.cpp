/*
 * Runs the same checks on the large and the small buffer pool: the layout of the block, the
 * descriptors' buffers, and the heap before and after destruction. Each parameter row supplies the
 * functions that find and format a block together with the sizes expected of it. The heap's state
 * is read from its block headers, not through the pool's own code.
 */
#include "buffer_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "block_chain_walk.h"
#include "kernel_test_support.h"

namespace {

struct PoolKind {
  const char* name;
  BchPoolRecord* (*create)(void*);
  void* (*block)(ULONG);
  USHORT dataLength;
  USHORT heapNumber;
};
// GoogleTest finds this by overload and prints the row's name in failure messages instead of its
// raw bytes.
void PrintTo(const PoolKind& row, std::ostream* out) { *out << row.name; }

// Destroying a pool frees through the synchronised heap call, which takes
// the stack mutex.
class BchPoolTest : public ::testing::TestWithParam<PoolKind> {
 protected:
  void SetUp() override { ResetMessageKernel(); }
};

// The chain begins directly behind the heap's own header.
std::vector<ChainEntry> HeapChain(const BchPoolRecord* pool) {
  return WalkChain(static_cast<const UCHAR*>(pool->heap) + sizeof(HeapHeader), HEAP_TAG_END);
}

TEST_P(BchPoolTest, LaysOutRecordHeapAndEightBuffersInTheBlock) {
  const PoolKind& kind = GetParam();
  // Channel 1 is used here and channel 0 in the other tests, so both static blocks get formatted.
  auto* block = static_cast<UCHAR*>(kind.block(1));
  BchPoolRecord* pool = kind.create(block);
  ASSERT_EQ(static_cast<void*>(pool), static_cast<void*>(block));
  EXPECT_EQ(static_cast<const HeapHeader*>(pool->heap)->heapNumber, kind.heapNumber);
  EXPECT_EQ(pool->heapSize, BCH_POOL_HEAP_SIZE);
  EXPECT_EQ(pool->maxLogicalConnection, 1);
  EXPECT_EQ(pool->maxBDataLen, kind.dataLength);
  EXPECT_EQ(pool->maxBDataBlocks, 8);
  EXPECT_EQ(pool->bufferSize, kind.dataLength + 6);
  EXPECT_EQ(pool->descriptorCount, 9);
  // The last data buffer ends exactly at the end of the block.
  EXPECT_EQ(pool->dataArea + 8 * pool->bufferSize, block + BchPoolBlockSize(kind.dataLength));
  // The data area may start later than the heap's end, because the heap size is rounded up to the
  // alignment, but never earlier.
  EXPECT_GE(static_cast<UCHAR*>(pool->dataArea), static_cast<UCHAR*>(pool->heap) + pool->heapSize)
      << "data area overlaps the heap";
}

TEST_P(BchPoolTest, DescriptorsPointAtTheBuffersInTurnThenTheSpareAndStartFree) {
  const PoolKind& kind = GetParam();
  BchPoolRecord* pool = kind.create(kind.block(0));
  for (USHORT i = 0; i < 8; ++i) {
    const BufferDescriptor& d = pool->descriptors[i];
    EXPECT_EQ(d.buffer, pool->dataArea + i * pool->bufferSize) << "descriptor " << i;
    EXPECT_EQ(d.capacity, pool->bufferSize) << "descriptor " << i;
    EXPECT_EQ(d.flags & BUFFER_IN_USE, 0) << "descriptor " << i;
  }
  // Index 8 is the ninth and last descriptor; it has its own buffer from the heap, outside the
  // data area.
  const BufferDescriptor& spare = pool->descriptors[8];
  EXPECT_EQ(spare.buffer, pool->spareBuffer);
  EXPECT_EQ(spare.capacity, 6);
  EXPECT_EQ(spare.flags & BUFFER_IN_USE, 0);
}

TEST_P(BchPoolTest, TableAndSpareFillTheHeapAndDestroyGivesThemBack) {
  const PoolKind& kind = GetParam();
  BchPoolRecord* pool = kind.create(kind.block(0));
  std::vector<ChainEntry> chain = HeapChain(pool);
  // Exactly three entries also prove that no free remainder was split off behind the spare buffer.
  ASSERT_EQ(chain.size(), 3u) << "descriptor table, spare buffer, end marker";
  EXPECT_EQ(chain[0].tag, HEAP_TAG_ALLOCATED);
  EXPECT_EQ(chain[1].tag, HEAP_TAG_ALLOCATED);
  // Even one byte needs a free block, and there is none.
  EXPECT_EQ(HeapAlloc(pool->heap, 1), nullptr) << "the heap holds nothing more";
  BchPoolDestroy(pool);
  chain = HeapChain(pool);
  // Both blocks have merged into one, leaving a single free block and the end marker.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].tag, HEAP_TAG_FREE);
  EXPECT_EQ(pool->descriptors, kind.create(kind.block(0))->descriptors) << "a pool can be made again in its block";
}

// Sizes and heap numbers are written out instead of taken from the header's constants, so a
// changed constant makes a test fail. The last argument names the tests after their row, which
// must therefore be a valid test name.
INSTANTIATE_TEST_SUITE_P(Kinds, BchPoolTest,
                         ::testing::Values(PoolKind{"Large", BchPoolCreate, BchPoolBlock, 2048, 41},
                                           PoolKind{"Small", BchPoolCreateSmall, BchPoolSmallBlock, 1024, 36}),
                         [](const ::testing::TestParamInfo<PoolKind>& info) { return info.param.name; });

}  // namespace
