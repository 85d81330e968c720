/*
 * Checks the tokenizer and the two number readers with tables of input and expected result. The
 * first table covers separators and the limits on tokens and length; the second runs each text
 * through both number functions, so one row shows the raw number beside the limited level.
 */
#include "commands/tokenizer.h"

#include <gtest/gtest.h>

#include "testsupport/row_name.h"

namespace {

struct TokenCase {
  const char* name;
  std::string line;
  std::vector<std::string> tokens;
};

class TokenizerTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizerTest, SplitsAtBlanksCommasTabsAndLineFeeds) { EXPECT_EQ(debugmon::Tokenize(GetParam().line), GetParam().tokens); }

// Runs of separators, also at the start, give no empty tokens. The line is cut to 255 characters
// before it is split, so a "y" at position 257 is never seen, while 300 characters without a
// separator become one token of 255.
INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizerTest,
    ::testing::Values(TokenCase{"empty", "", {}}, TokenCase{"separators only", " ,\t\n", {}},
                      TokenCase{"mask command", "pas 0 0x18", {"pas", "0", "0x18"}},
                      TokenCase{"every separator", ",a,,b\tc\nd  e", {"a", "b", "c", "d", "e"}},
                      TokenCase{"sixth token dropped", "a b c d e f", {"a", "b", "c", "d", "e"}},
                      TokenCase{"carriage return is no separator", ".quit\r", {".quit\r"}},
                      TokenCase{"line cut at 255", std::string(300, 'x'), {std::string(255, 'x')}},
                      TokenCase{"token after 255 dropped", std::string(255, 'x') + " y", {std::string(255, 'x')}}),
    testsupport::RowName{});

struct NumberCase {
  const char* name;
  const char* text;
  long number;
  unsigned long level;
};

class CommandNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CommandNumberTest, TakesTheBaseFromTheTextAndLimitsLevels) {
  EXPECT_EQ(debugmon::CommandNumber(GetParam().text), GetParam().number);
  EXPECT_EQ(debugmon::CommandLevel(GetParam().text), GetParam().level);
}

// 0x18 reads as 24 and is limited to level 10, and -1 also gives 10 rather than 0. A word such as
// "on" reads as 0, which is level 0.
INSTANTIATE_TEST_SUITE_P(Numbers, CommandNumberTest,
                         ::testing::Values(NumberCase{"decimal", "7", 7, 7}, NumberCase{"hexadecimal", "0x18", 24, 10},
                                           NumberCase{"octal", "010", 8, 8}, NumberCase{"above ten", "15", 15, 10},
                                           NumberCase{"negative", "-1", -1, 10}, NumberCase{"zero", "0", 0, 0},
                                           NumberCase{"no number", "on", 0, 0}),
                         testsupport::RowName{});

}  // namespace
