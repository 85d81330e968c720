// For tests of code that takes D-channel messages from the stack pool: the
// message kernel as a freshly loaded driver has it, with an empty pool, and
// a look at whether every block went back.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "block_chain_walk.h"
#include "kernel_test_support.h"
#include "stack_pool.h"

class StackPoolFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageKernel();
    PoolInit();
  }

  // One free block over the whole pool: nothing is held.
  static bool PoolIsWhole() {
    return WalkChain(StackPoolArea(), POOL_TAG_END) ==
           std::vector<ChainEntry>{{POOL_TAG_FREE, STACK_POOL_SIZE}, {POOL_TAG_END, SUB_BLOCK_HEADER_SIZE}};
  }
};
