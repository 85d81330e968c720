/*
 * Runs the heap through its public calls and judges it by the chain of sub-blocks it leaves in
 * memory. A helper class builds a small private heap of a chosen size, and WalkChain turns the raw
 * block into tag and length pairs to compare with a layout worked out by hand. A length counts the
 * sub-block's own header, so a free block of n bytes serves at most n - H. The death tests at the
 * end pass blocks that HeapInit must stop on.
 */
#include "heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "block_chain.h"
#include "block_chain_walk.h"

namespace {

constexpr ULONG H = SUB_BLOCK_HEADER_SIZE;

// A heap whose single free block has exactly `freeLength` bytes (a multiple
// of the alignment), with a guard zone behind it that must stay untouched.
class HeapBlock {
 public:
  // The size is the heap header, the free block with its own header, and one more header for the
  // end marker. The sum must fit a USHORT.
  explicit HeapBlock(ULONG freeLength) : size_(sizeof(HeapHeader) + freeLength + H) {
    storage_.assign(size_ / sizeof(ULONG_PTR) + 8, 0x5A5A5A5A5A5A5A5Aull);
    HeapInit(storage_.data(), static_cast<USHORT>(size_), 7);
  }
  void* heap() { return storage_.data(); }
  std::vector<ChainEntry> Chain() {
    return WalkChain(reinterpret_cast<UCHAR*>(storage_.data()) + sizeof(HeapHeader), HEAP_TAG_END);
  }

 private:
  ULONG size_;
  std::vector<ULONG64> storage_;
};

TEST(HeapInit, LeavesOneFreeBlockAndTheEndMarker) {
  alignas(SubBlockHeader) UCHAR block[GENERAL_HEAP_SIZE];
  HeapInit(block, GENERAL_HEAP_SIZE, HEAP_NUMBER_GENERAL);
  const auto* header = reinterpret_cast<const HeapHeader*>(block);
  EXPECT_EQ(header->heapNumber, HEAP_NUMBER_GENERAL);
  EXPECT_EQ(header->netSize, GENERAL_HEAP_SIZE - sizeof(HeapHeader));
  // The end marker takes the last whole aligned header of the block.
  ULONG freeLength = (GENERAL_HEAP_SIZE - sizeof(HeapHeader) - H) & ~(BLOCK_ALIGNMENT - 1);
  std::vector<ChainEntry> expected{{HEAP_TAG_FREE, freeLength}, {HEAP_TAG_END, H}};
  EXPECT_EQ(WalkChain(block + sizeof(HeapHeader), HEAP_TAG_END), expected);
}

TEST(HeapAlloc, FreshGeneralHeapGivesItsWholeFreeBlockAndNotOneByteMore) {
  // The general heap is shared, and this test leaves its block taken at the end, so a fresh init
  // comes first.
  GeneralHeapInit();
  const auto* first = reinterpret_cast<const SubBlockHeader*>(static_cast<UCHAR*>(GeneralHeap()) + sizeof(HeapHeader));
  const USHORT largest = static_cast<USHORT>(first->length - H);
  EXPECT_EQ(HeapAlloc(GeneralHeap(), largest + 1), nullptr) << "one byte more than the free block holds";
  void* all = HeapAlloc(GeneralHeap(), largest);
  ASSERT_NE(all, nullptr) << "the whole free block (" << largest << " bytes) must be given";
  // Writes the full payload; one byte too many would run into the end marker that the later calls
  // depend on.
  std::memset(all, 0xEE, largest);
  EXPECT_EQ(HeapAlloc(GeneralHeap(), 1), nullptr);
  HeapFree(all);
  EXPECT_NE(HeapAlloc(GeneralHeap(), largest), nullptr) << "freeing gives the block back";
}

TEST(HeapAlloc, RefusesNullHeapAndZeroSize) {
  HeapBlock block(256);
  EXPECT_EQ(HeapAlloc(nullptr, 8), nullptr);
  EXPECT_EQ(HeapAlloc(block.heap(), 0), nullptr);
}

TEST(HeapAlloc, SplitsOnlyWhenMoreThanTheSlackLimitWouldBeLeft) {
  const USHORT request = 100;
  // The request is rounded up to the alignment before the header is added; an alignment of 8, say,
  // turns 100 into 104.
  const ULONG need = ((request + BLOCK_ALIGNMENT - 1) & ~(BLOCK_ALIGNMENT - 1)) + H;
  struct Case {
    ULONG slack;
    // The last two cases sit one alignment step apart: a rest equal to the limit stays with the
    // allocation, the next larger one is split off.
    bool splits;
  } cases[] = {{0, false}, {24, false}, {BLOCK_SPLIT_SLACK, false}, {BLOCK_SPLIT_SLACK + BLOCK_ALIGNMENT, true}};
  for (const Case& c : cases) {
    HeapBlock block(need + c.slack);
    void* memory = HeapAlloc(block.heap(), request);
    ASSERT_NE(memory, nullptr) << "slack " << c.slack;
    std::vector<ChainEntry> expected;
    if (c.splits) {
      expected = {{HEAP_TAG_ALLOCATED, need}, {HEAP_TAG_FREE, c.slack}, {HEAP_TAG_END, H}};
    } else {
      expected = {{HEAP_TAG_ALLOCATED, need + c.slack}, {HEAP_TAG_END, H}};
    }
    EXPECT_EQ(block.Chain(), expected) << "slack " << c.slack;
    EXPECT_EQ(SubBlockOf(memory)->owner, reinterpret_cast<ULONG_PTR>(block.heap())) << "owner word is the heap";
  }
}

TEST(HeapFree, MiddleFirstLastCoalescesBackToTheOriginalBlock) {
  HeapBlock block(1024);
  const std::vector<ChainEntry> fresh = block.Chain();
  void* first = HeapAlloc(block.heap(), 64);
  void* middle = HeapAlloc(block.heap(), 64);
  void* last = HeapAlloc(block.heap(), 64);
  ASSERT_TRUE(first && middle && last);
  HeapFree(middle);
  HeapFree(first);
  EXPECT_EQ(block.Chain()[0], (ChainEntry{HEAP_TAG_FREE, 2 * (64 + H)})) << "first absorbed the freed middle";
  // Free space now lies on both sides, and a single free block must come out of it.
  HeapFree(last);
  EXPECT_EQ(block.Chain(), fresh);
}

TEST(HeapFree, SecondFreeOfTheSameMemoryDoesNothing) {
  HeapBlock block(1024);
  void* a = HeapAlloc(block.heap(), 40);
  void* b = HeapAlloc(block.heap(), 40);
  ASSERT_TRUE(a && b);
  HeapFree(b);
  const std::vector<ChainEntry> afterFirstFree = block.Chain();
  // While a is allocated, b's header still starts a free block, so this call meets a header
  // without the allocated tag.
  HeapFree(b);
  EXPECT_EQ(block.Chain(), afterFirstFree);
  HeapFree(a);
  HeapFree(a);
  EXPECT_EQ(block.Chain(), (std::vector<ChainEntry>{{HEAP_TAG_FREE, 1024}, {HEAP_TAG_END, H}}));
}

TEST(HeapFree, IgnoresNullAndMemoryWithoutTheAllocatedTag) {
  HeapBlock block(256);
  const std::vector<ChainEntry> fresh = block.Chain();
  HeapFree(nullptr);
  alignas(SubBlockHeader) UCHAR foreign[H + 16] = {};
  *reinterpret_cast<SubBlockHeader*>(foreign) = {0x98ED, H + 16, 0, 0};  // a stack pool block
  // HeapFree is given no heap, so the header just before the pointer is what it can judge by.
  HeapFree(foreign + H);
  EXPECT_EQ(reinterpret_cast<SubBlockHeader*>(foreign)->tag, 0x98EDu) << "a pool block is not the heap's";
  EXPECT_EQ(block.Chain(), fresh);
}

}  // namespace

namespace {

TEST(HeapInitDeathTest, StopsOnABlockNotAlignedForRecords) {
  alignas(SubBlockHeader) UCHAR block[256];
  // Two bytes off, yet 200 bytes still fit in the array, so that the alignment alone is wrong.
  EXPECT_DEATH(HeapInit(block + 2, 200, 1), "not aligned");
}

TEST(HeapInitDeathTest, StopsOnABlockTooSmallForItsHeaders) {
  alignas(SubBlockHeader) UCHAR block[64];
  // The array is aligned and large enough; the 20 bytes passed as its size are not.
  EXPECT_DEATH(HeapInit(block, 20, 1), "cannot hold its headers");
}

}  // namespace
