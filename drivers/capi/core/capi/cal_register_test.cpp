/*
 * Tests registration and release through the results, the assigned ids and the bytes outstanding
 * in the pool. A table of limits runs through CAL_Register, and single tests cover sizes, id
 * reuse, a busy application and a failed allocation. Where a refusal is expected, the id starts as
 * 0xFFFF, so a 0 proves that the call wrote it.
 */
#include <gtest/gtest.h>

#include "capi_layer_test_support.h"
#include "testsupport/row_name.h"

namespace {

struct LimitCase {
  const char* what;
  USHORT messageBufferSize, connections, blocks, length;
  USHORT info;
};
// GoogleTest finds this by overload and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const LimitCase& row, std::ostream* out) { *out << row.what; }

class RegistrationLimits : public CapiLayerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RegistrationLimits, AnswersTheInfoOfTheFirstFailingCheck) {
  const LimitCase& c = GetParam();
  USHORT id = 0xFFFF;
  EXPECT_EQ(CAL_Register(&context, nullptr, c.messageBufferSize, c.connections, c.blocks, c.length, &id), c.info)
      << c.what;
  // Checks both directions at once: the id is 0 exactly when the registration was refused.
  EXPECT_EQ(id == 0, c.info != CAPI_NOERROR) << c.what << ": ApplID " << id;
}

// The lengths sit on both sides of each limit, 127 and 128, 2,048 and 2,049. One row breaks two
// rules to fix the order of the checks, and the last asks for far more descriptors than a 16-bit
// heap can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationLimits,
    ::testing::Values(LimitCase{"DataLength127", 1024, 2, 7, 127, 0x1002},
                      LimitCase{"DataLength2049", 1024, 2, 7, 2049, 0x1002},
                      LimitCase{"DataLength128", 1024, 2, 7, 128, 0},
                      LimitCase{"DataLength2048", 1024, 2, 7, 2048, 0},
                      LimitCase{"NoLogicalConnectionAndBadLength", 1024, 0, 7, 5, 0x1005},
                      LimitCase{"NoDataBlocks", 1024, 2, 0, 2048, 0x1004},
                      LimitCase{"DescriptorsBeyondTheHeap", 1024, 0xFFFF, 0xFFFF, 2048, 0x1008}),
    testsupport::NameFrom(&LimitCase::what));

// Two connections with 8 blocks each give 16 data blocks. The pool grows by more than `size`,
// because the DATA_B3 area is a second allocation and each of the two carries a header.
TEST_F(CapiLayerTest, AllocatesTheBlockTheLimitsAskFor) {
  UCHAR flags[2] = {9, 9};
  ULONG size = 0;
  ASSERT_EQ(CAL_CheckRegisterParams(3072, 2, 8, 2048, flags, &size), CAPI_NOERROR);
  // The record and the descriptors at this build's size; on the 32-bit
  // original 96 and 28 bytes, which make the 1,084 extra bytes.
  const ULONG extra = 16 * (sizeof(BufferDescriptor) + 32) + sizeof(AppRecord) + sizeof(BufferDescriptor);
  EXPECT_EQ(size, 2048u * 16 + 3072 + extra);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], 0);
  const size_t before = ntctl::PoolBytesOutstanding(CAPI_POOL_TAG);
  const USHORT id = Register(3072, 2, 8, 2048);
  EXPECT_EQ(ntctl::PoolBytesOutstanding(CAPI_POOL_TAG) - before,
            size + sizeof(DataB3Area) + 2 * sizeof(CapiAllocHeader));
  EXPECT_EQ(id, 1);
}

// One connection with one block of 128 bytes is the smallest request the checks accept, so the
// table of applications runs out before memory does. Ids are given out in ascending order.
TEST_F(CapiLayerTest, RefusesTheThirtyFifthApplication) {
  for (USHORT i = 1; i <= 34; ++i) {
    ASSERT_EQ(Register(1024, 1, 1, 128), i);
  }
  USHORT id = 0xFFFF;
  EXPECT_EQ(CAL_Register(&context, nullptr, 1024, 1, 1, 128, &id), 0x1001);
  EXPECT_EQ(id, 0);
}

// The released id lies between two that stay in use, so getting it again shows that the gap is
// filled before a higher id is handed out.
TEST_F(CapiLayerTest, ReleaseFreesTheApplicationAndItsLowestIdIsReused) {
  Register();
  const USHORT second = Register();
  Register();
  const size_t withThree = ntctl::PoolBytesOutstanding(CAPI_POOL_TAG);
  EXPECT_EQ(CAL_Release(&context, second), CAPI_NOERROR);
  EXPECT_EQ(AppFind(second), nullptr);
  EXPECT_LT(ntctl::PoolBytesOutstanding(CAPI_POOL_TAG), withThree);
  EXPECT_EQ(CAL_Release(&context, second), 0x1101) << "a second release";
  EXPECT_EQ(Register(), second);
}

// Setting `delivering` by hand imitates a delivery in progress. The release must stop at
// AppDestroy's refusal, before the block that holds the record is freed.
TEST_F(CapiLayerTest, ReleaseWhileTheStackThreadDeliversAnswersBusyAndKeepsTheApplication) {
  const USHORT id = Register();
  AppFind(id)->delivering = 1;
  EXPECT_EQ(CAL_Release(&context, id), 0x1107);
  ASSERT_NE(AppFind(id), nullptr);
  EXPECT_EQ(AppFind(id)->ownerDevice, nullptr);
  AppFind(id)->delivering = 0;
}

TEST_F(CapiLayerTest, FailedRegistrationLeavesNoMemory) {
  // The application's block is the first allocation and succeeds, so the failure strikes when an
  // application already exists and has to be undone.
  ntctl::FailPoolAllocation(CAPI_POOL_TAG, 2);  // the DATA_B3 area
  USHORT id = 0xFFFF;
  EXPECT_EQ(CAL_Register(&context, nullptr, 1024, 2, 7, 2048, &id), 0x1008);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(AppFind(1), nullptr);
  ntctl::ClearPoolFaults();
}

}  // namespace
