#include "testsupport/regedit4_text.h"

#include <gtest/gtest.h>

namespace {

TEST(MultiSzValue, EndsEachEntryAndTheListWithAZero) {
  EXPECT_EQ(testsupport::MultiSzValue({"Ab", "c"}), "hex(7):41,62,00,63,00,00");
  EXPECT_EQ(testsupport::MultiSzValue({}), "hex(7):00");
}

}  // namespace
