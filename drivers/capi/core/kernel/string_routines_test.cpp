/*
 * Checks the text routines at their edges: empty and null texts, limits that cut, and destinations
 * that are just large enough or too small. Buffers that must show untouched bytes are filled with
 * '#' first, and the cases with several bounds run from tables whose text or description is
 * printed on a failure.
 */
#include "string_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(StrLength, CountsBytesBeforeTheNul) {
  EXPECT_EQ(StrLength(""), 0);
  EXPECT_EQ(StrLength("abc"), 3);
}

TEST(StrLengthMax, StopsAtTheLimitAndTakesNullAsEmpty) {
  EXPECT_EQ(StrLengthMax("abcdef", 4), 4u);
  EXPECT_EQ(StrLengthMax("ab", 4), 2u);
  EXPECT_EQ(StrLengthMax(nullptr, 4), 0u);
  // A limited text needs no NUL inside its limit.
  const char unterminated[3] = {'x', 'y', 'z'};
  EXPECT_EQ(StrLengthMax(unterminated, 3), 3u);
}

TEST(StrCopy, CopiesTheTextAndItsNulAndAppendGoesBehind) {
  char buffer[16];
  // The filler shows how far the writes went: after the append, "12345" fills 0 to 4, its NUL sits
  // at 5, and 6 must still be '#'.
  std::memset(buffer, '#', sizeof buffer);
  StrCopy(buffer, "12");
  EXPECT_STREQ(buffer, "12");
  StrAppend(buffer, "345");
  EXPECT_STREQ(buffer, "12345");
  EXPECT_EQ(buffer[6], '#') << "nothing is written past the NUL";
}

struct CopyMaxCase {
  const char* what;
  ULONG size;
  const char* text;
  ULONG limit;
  const char* expected;
  ULONG result;
};

TEST(StrCopyMax, BoundsTheCopyAndReportsWhetherTheTextEnded) {
  const CopyMaxCase cases[] = {
      {"six letters into four bytes", 4, "abcdef", 20, "abc", 0},
      {"text that fits", 8, "abc", 20, "abc", 1},
      {"text exactly size - 1 long", 4, "abc", 20, "abc", 1},
      {"limit cuts the text", 8, "abcdef", 2, "ab", 0},
      {"null text", 8, nullptr, 20, "", 0},
      {"limit 0", 8, "abc", 0, "", 0},
      {"size 1 leaves only the NUL", 1, "abc", 20, "", 0},
  };
  for (const CopyMaxCase& c : cases) {
    char buffer[16];
    // The filler has no zero byte, so the NUL that ends the expected text must come from
    // StrCopyMax.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(StrCopyMax(buffer, c.size, c.text, c.limit), c.result) << c.what;
    EXPECT_STREQ(buffer, c.expected) << c.what;
  }
}

TEST(StrCopyMax, NullDestinationOrSizeZeroWritesNothing) {
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(StrCopyMax(nullptr, 4, "abc", 20), 0u);
  EXPECT_EQ(StrCopyMax(buffer, 0, "abc", 20), 0u);
  EXPECT_EQ(std::string(buffer, 4), "####");
}

TEST(NumeralCopy, KeepsNumeralsUntilTheBarOrTheLimit) {
  struct Case {
    const char* text;
    ULONG limit;
    const char* expected;
  } cases[] = {
      {"12-34|56", 20, "1234"},
      {"0049 (30) 1234", 20, "0049301234"},
      {"123456", 4, "1234"},
      {"|12", 20, ""},
  };
  for (const Case& c : cases) {
    char buffer[32];
    // The limit counts characters read, not numerals kept; "12-34|56" loses its dash and stops at
    // the bar, leaving "1234".
    NumeralCopy(buffer, c.text, c.limit);
    EXPECT_STREQ(buffer, c.expected) << "from \"" << c.text << "\" limit " << c.limit;
  }
}

TEST(NumberTailMatch, MatchesWhenTheShorterNumberIsATail) {
  EXPECT_EQ(NumberTailMatch("1234", "991234", 6), 0);
  EXPECT_EQ(NumberTailMatch("991234", "1234", 4), 0);
  EXPECT_NE(NumberTailMatch("1234", "1235", 4), 0);
  EXPECT_EQ(NumberTailMatch("", "1234", 4), 1);
  // The texts are equal, yet a length of 0 gives 1: an empty number must not pass as a tail of
  // every other.
  EXPECT_EQ(NumberTailMatch("1234", "1234", 0), 1);
}

}  // namespace
