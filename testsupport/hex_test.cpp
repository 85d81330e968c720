/*
 * Pins down the text format of the hex helpers, which other tests compare literally.
 */
#include "testsupport/hex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Hex, BytesAreUpperCasePairsBetweenBlanks) {
  EXPECT_EQ(testsupport::Hex(std::vector<std::uint8_t>{0xC0, 0x21, 0x01, 0x0a}), "C0 21 01 0A");
  EXPECT_EQ(testsupport::Hex(std::vector<std::uint8_t>{}), "");
}

TEST(Hex, NumbersHaveAtLeastTheFiguresAskedFor) {
  // Covers padding, a value longer than the default width, and upper case.
  EXPECT_EQ(testsupport::HexNumber(0x21, 4), "0021");
  EXPECT_EQ(testsupport::HexNumber(0x10000000), "10000000");
  EXPECT_EQ(testsupport::HexNumber(0xabc), "ABC");
}

}  // namespace
