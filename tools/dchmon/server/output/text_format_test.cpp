/*
 * Checks the number texts for both styles and for styles that give nothing, then the padding
 * below, at and above its limit.
 */
#include "text_format.h"

#include <gtest/gtest.h>

namespace dchmon {
namespace {

TEST(FormatWord, GivesFourHexFiguresDecimalOrNothingByStyle) {
  EXPECT_EQ(FormatWord(0x0200, FORMAT_HEX, 0), "0200");
  EXPECT_EQ(FormatWord(0xBEEF, FORMAT_HEX, 1), "0xBEEF");
  EXPECT_EQ(FormatWord(3, FORMAT_DECIMAL, 0), "3");
  // The prefix counts for hex only.
  EXPECT_EQ(FormatWord(65535, FORMAT_DECIMAL, 1), "65535");
  EXPECT_EQ(FormatWord(3, 0, 0), "");
  EXPECT_EQ(FormatWord(3, 3, 1), "");
}

TEST(FormatDword, GivesEightHexFiguresOrTheUnsignedValue) {
  EXPECT_EQ(FormatDword(0x1234, FORMAT_HEX, 0), "00001234");
  EXPECT_EQ(FormatDword(0xCAFEF00D, FORMAT_HEX, 1), "0xCAFEF00D");
  EXPECT_EQ(FormatDword(4000000000u, FORMAT_DECIMAL, 0), "4000000000") << "a dword is never negative";
  EXPECT_EQ(FormatDword(7, 9, 0), "");
}

TEST(PadText, FillsWithBlanksToOneLessThanTheWidth) {
  // The 12 characters get 28 - 1 - 12 = 15 blanks.
  EXPECT_EQ(PadText("CAPI Version", 28), "CAPI Version" + std::string(15, ' '));
  const std::string thirty(30, 'x');
  EXPECT_EQ(PadText(thirty, 28), thirty);
  // 27 characters already reach width - 1, so no blank is added.
  EXPECT_EQ(PadText(std::string(27, 'y'), 28), std::string(27, 'y'));
  EXPECT_EQ(PadText("", 1), "");
}

}  // namespace
}  // namespace dchmon
