/*
 * Drives the general heap and the stack pool through random allocations and frees. Each test fills
 * an Allocator with the functions, tags and largest request of its chain and hands it to
 * RunStress, which sets up a fresh chain, keeps a list of the live blocks and calls CheckChain
 * after each step. At the end it frees what is left and compares the chain with the fresh one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "block_chain.h"
#include "block_chain_walk.h"
#include "heap.h"
#include "stack_pool.h"

namespace {

// Random allocations and frees against one chain; after every step the
// chain must be consistent and every live block must still hold its own
// pattern. The seed is fixed, so every run is the same run.
struct Allocator {
  const char* name;
  void (*init)();
  void* (*alloc)(ULONG size);
  void (*free)(void* memory);
  const void* (*first)();
  BlockChainTags tags;
  ULONG maxRequest;
};

struct Live {
  UCHAR* memory;
  ULONG size;
  UCHAR pattern;
};

void CheckChain(const Allocator& a, const std::vector<Live>& live, ULONG step) {
  std::vector<ChainEntry> chain = WalkChain(a.first(), a.tags.end);
  ASSERT_EQ(chain.back().tag, a.tags.end) << a.name << " step " << step;
  ULONG allocated = 0;
  // The last entry is the end marker, so the loop stops one short of it; that also keeps chain[i +
  // 1] in range.
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    ASSERT_TRUE(chain[i].tag == a.tags.free || chain[i].tag == a.tags.allocated)
        << a.name << " step " << step << " block " << i << " tag 0x" << std::hex << chain[i].tag;
    ASSERT_FALSE(chain[i].tag == a.tags.free && chain[i + 1].tag == a.tags.free)
        << a.name << " step " << step << ": free blocks " << i << " and " << i + 1 << " were not coalesced";
    allocated += chain[i].tag == a.tags.allocated;
  }
  ASSERT_EQ(allocated, live.size()) << a.name << " step " << step;
  for (const Live& l : live) {
    for (ULONG i = 0; i < l.size; ++i) {
      ASSERT_EQ(l.memory[i], l.pattern) << a.name << " step " << step << ": block overwritten at byte " << i;
    }
  }
}

void RunStress(const Allocator& a) {
  a.init();
  const std::vector<ChainEntry> fresh = WalkChain(a.first(), a.tags.end);
  std::mt19937 random(20010305);
  std::vector<Live> live;
  ULONG failures = 0;
  for (ULONG step = 0; step < 4000; ++step) {
    // With nothing live there is no block to free, so the step must allocate. Otherwise about 55
    // steps in 100 allocate, so live memory tends to grow until requests fail.
    bool doAlloc = live.empty() || random() % 100 < 55;
    if (doAlloc) {
      ULONG size = 1 + random() % a.maxRequest;
      auto* memory = static_cast<UCHAR*>(a.alloc(size));
      if (memory == nullptr) {
        ++failures;
      } else {
        // The low byte of the step, so blocks 256 steps apart share a pattern: steps 0 and 256
        // both write 0.
        UCHAR pattern = static_cast<UCHAR>(step);
        std::memset(memory, pattern, size);
        live.push_back({memory, size, pattern});
      }
    } else {
      size_t victim = random() % live.size();
      a.free(live[victim].memory);
      if (random() % 8 == 0) {
        a.free(live[victim].memory);  // a stray second free changes nothing
      }
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
    }
    CheckChain(a, live, step);
    // A failed ASSERT in CheckChain returns only from CheckChain, so the run has to be ended here.
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
  }
  EXPECT_GT(failures, 0u) << a.name << ": the run should also meet exhaustion";
  for (const Live& l : live) {
    a.free(l.memory);
  }
  EXPECT_EQ(WalkChain(a.first(), a.tags.end), fresh) << a.name << ": everything freed must give back the fresh chain";
}

TEST(MemoryStress, GeneralHeapStaysConsistentUnderRandomUse) {
  // Requests stay at or below 300, so the cast to USHORT loses nothing. The walk starts behind the
  // HeapHeader, where the first block lies.
  RunStress({"general heap", GeneralHeapInit,
             [](ULONG size) { return HeapAlloc(GeneralHeap(), static_cast<USHORT>(size)); }, HeapFree,
             []() -> const void* { return static_cast<UCHAR*>(GeneralHeap()) + sizeof(HeapHeader); },
             {HEAP_TAG_FREE, HEAP_TAG_ALLOCATED, HEAP_TAG_END}, 300});
}

TEST(MemoryStress, StackPoolStaysConsistentUnderRandomUse) {
  RunStress({"stack pool", PoolInit, PoolAlloc, PoolFree, []() -> const void* { return StackPoolArea(); },
             {POOL_TAG_FREE, POOL_TAG_ALLOCATED, POOL_TAG_END}, 400});
}

}  // namespace
