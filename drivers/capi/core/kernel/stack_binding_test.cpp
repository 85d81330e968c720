/*
 * Checks the whole binding table for five stacks, then the two lookups on one of them. In the
 * expected rows the even entries name the entity at or below a level and the odd ones the entity
 * above it, with 12 for the NCCI entity.
 */
#include "stack_binding.h"

#include <gtest/gtest.h>

#include <array>

#include "entity_message.h"
#include "testsupport/row_name.h"

namespace {

struct BindingCase {
  const char* name;
  USHORT levels[STACK_LEVELS];
  std::array<USHORT, STACK_BINDING_ENTRIES> expected;
};

// The stacks the B-protocol combinations build.
const BindingCase kCases[] = {
    {"HdlcOnlyEntityNine", {9, 0, 0, 0, 0}, {9, 12, 9, 12, 9, 12, 9, 12, 9}},
    {"FaxOverTheSoftModem", {9, 17, 0, 0, 0}, {9, 17, 17, 12, 17, 12, 17, 12, 17}},
    {"X75WithSecurity", {9, 10, 0, 20, 21}, {9, 10, 10, 20, 10, 20, 20, 21, 21}},
    {"X25OverX75", {9, 10, 11, 0, 0}, {9, 10, 10, 11, 11, 12, 11, 12, 11}},
    {"X25OnTheDChannel", {0, 16, 11, 0, 0}, {0, 16, 16, 11, 11, 12, 11, 12, 11}},
};

class StackBindingTest : public ::testing::TestWithParam<BindingCase> {};

TEST_P(StackBindingTest, EachLevelTalksToTheNearestStackedEntity) {
  const BindingCase& c = GetParam();
  const StackBindingTable table = StackBindingFill(c.levels);
  // Converted to std::array because a built-in array has no element-wise ==.
  EXPECT_EQ(std::to_array(table.entries), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Stacks, StackBindingTest, ::testing::ValuesIn(kCases), testsupport::RowName{});

TEST(StackBindingAccess, TheUserLevelSendsToTheNcciEntityAndLevelZeroHasNothingBelow) {
  const StackBindingTable table = StackBindingFill({9, 10, 0, 20, 21});
  EXPECT_EQ(StackBindingAbove(table, 0), 10);
  // Level 2 is empty, so level 1 sends up to the 20 of level 3, and level 3 sends down to the 10
  // of level 1.
  EXPECT_EQ(StackBindingAbove(table, 1), 20);
  EXPECT_EQ(StackBindingAbove(table, 4), ENTITY_NCCI);
  EXPECT_EQ(StackBindingBelow(table, 0), ENTITY_NONE);
  EXPECT_EQ(StackBindingBelow(table, 3), 10);
  EXPECT_EQ(StackBindingBelow(table, 4), 20);
}

}  // namespace
