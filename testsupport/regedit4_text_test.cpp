/*
 * Pins the exact text of both writers, including the empty list, which still has its closing zero,
 * and a number with its top bit set.
 */
#include "testsupport/regedit4_text.h"

#include <gtest/gtest.h>

namespace {

TEST(MultiSzValue, EndsEachEntryAndTheListWithAZero) {
  EXPECT_EQ(testsupport::MultiSzValue({"Ab", "c"}), "hex(7):41,62,00,63,00,00");
  EXPECT_EQ(testsupport::MultiSzValue({}), "hex(7):00");
}

TEST(DwordValue, WritesEightLowerCaseHexFigures) {
  EXPECT_EQ(testsupport::DwordValue(1), "dword:00000001");
  EXPECT_EQ(testsupport::DwordValue(0xABCDEF12), "dword:abcdef12");
}

}  // namespace
