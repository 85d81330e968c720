// Trace lines built from tagged item lists, as the debug-log driver receives
// them: one case per rule of the list walk.
#include "trace_printf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "kormet_test_double.h"
#include "testsupport/row_name.h"

namespace {

using kormetdouble::calls;

// The lists below hold the addresses of these two, so they must live as long as the table and be
// defined before it.
const UCHAR kFiveBytes[] = {'1', '2', '3', '4', '5'};
const std::string kLongText(300, 'x');

// One item list as TracePrintf receives it, and the calls the capturing double must have recorded
// afterwards, in order.
struct ListCase {
  const char* name;
  std::vector<ULONG_PTR> list;
  std::vector<std::string> calls;
};
void PrintTo(const ListCase& row, std::ostream* out) { *out << row.name; }

// An unknown tag takes up one word only: after 0x1234 the walk goes on with the next text tag, and
// 0x5678 ends it before "c", so that list needs no end tag. The length word 0xABCD0003 gives
// 0xABCD0003 & 0xFFFF = 3 bytes. The 300 characters are cut to 255 plus the NUL, which leaves no
// room for the number 7.
const ListCase kListCases[] = {
    {"HexItemEndsTheTextLineAndStartsAnEmptyOne",
     {1, 0x100, TRACE_TAG_TEXT, Word("NCPI="), TRACE_TAG_HEX, Word(kFiveBytes), 5, TRACE_TAG_END},
     {"printf 0x100 'NCPI= '", "hex 0x100 '12345' hex", "printf 0x100 ''"}},
    {"TextItemIsFollowedByOneBlank",
     {1, 0x100, TRACE_TAG_TEXT, Word("Channel limit exceed"), TRACE_TAG_END},
     {"printf 0x100 'Channel limit exceed '"}},
    {"NumberItemsPrintDecimalAndHex",
     {1, 0x200, TRACE_TAG_NUMBER_W, 10, TRACE_TAG_NUMBER_B, 0xFFFFFFFF, TRACE_TAG_NUMBER_D, 0, TRACE_TAG_END},
     {"printf 0x200 '10 (0xA) 4294967295 (0xFFFFFFFF) 0 (0x0) '"}},
    {"TextIsNeverAFormat",
     {1, 0, TRACE_TAG_TEXT, Word("%s %d \\n"), TRACE_TAG_END},
     {"printf 0x0 '%s %d \\n '"}},
    {"HeaderOtherThanOneCarriesNoMask",
     {0, TRACE_TAG_TEXT, Word("no mask"), TRACE_TAG_END},
     {"printf 0x0 'no mask '"}},
    {"EmptyListWritesAnEmptyLine", {1, 0x4, TRACE_TAG_END}, {"printf 0x4 ''"}},
    {"FirstUnknownTagIsSkipped",
     {1, 0x4, 0x1234, TRACE_TAG_TEXT, Word("after"), TRACE_TAG_END},
     {"printf 0x4 'after '"}},
    {"SecondUnknownTagEndsTheList",
     {1, 0x4, TRACE_TAG_TEXT, Word("a"), 0x1234, TRACE_TAG_TEXT, Word("b"), 0x5678, TRACE_TAG_TEXT, Word("c")},
     {"printf 0x4 'a b '"}},
    {"HexLengthIsTheLowSixteenBits",
     {1, 0x8, TRACE_TAG_HEX, Word(kFiveBytes), 0xABCD0003, TRACE_TAG_END},
     {"printf 0x8 ''", "hex 0x8 '123' hex", "printf 0x8 ''"}},
    {"TextPastTheLineIsCut",
     {1, 0, TRACE_TAG_TEXT, Word(kLongText.c_str()), TRACE_TAG_NUMBER_W, 7, TRACE_TAG_END},
     {"printf 0x0 '" + std::string(TRACE_LINE_SIZE - 1, 'x') + "'"}},
};

class TracePrintfTest : public kormetdouble::KormetDoubleTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(TracePrintfTest, WritesTheListAsLines) {
  // Without a registration TraceWrite and TraceHexDump have no handle and would record nothing.
  Register();
  // The list is passed without its length, so each row must end with an end tag or a second
  // unknown tag.
  TracePrintf(GetParam().list.data());
  EXPECT_EQ(calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Lists, TracePrintfTest, ::testing::ValuesIn(kListCases),
                         testsupport::RowName());

}  // namespace
