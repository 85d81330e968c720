/*
 * Checks the message-table builder and reader against each other and against tables written out
 * byte by byte. The layout test fixes what the builder emits, and the lookup test reads such a
 * table back. Unicode entries and malformed tables are spelled by hand, since the builder produces
 * neither. The malformed rows share one parameterized test, which asks for id 1 in each.
 */
#include "win32/message_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/row_name.h"

namespace {

TEST(MessageTable, BuiltTableHasThePlatformsLayout) {
  // Two blocks: 1..2 and 5; entries padded to four bytes.
  const std::vector<BYTE> table = win32::BuildMessageTable({{5, "E"}, {1, "abc"}, {2, "de"}});
  // The ids are given out of order and come out sorted. Entries start at 4 + 2 * 12 = 28, and two
  // entries of 8 bytes put the second block's at 44.
  const std::vector<BYTE> expected = {
      2, 0, 0, 0,                                           // blocks
      1, 0, 0, 0, 2, 0, 0, 0, 28, 0, 0, 0,                  // 1..2 at 28
      5, 0, 0, 0, 5, 0, 0, 0, 44, 0, 0, 0,                  // 5..5 at 44
      8, 0, 0, 0, 'a', 'b', 'c', 0,                         // 1
      8, 0, 0, 0, 'd', 'e', 0, 0,                           // 2
      8, 0, 0, 0, 'E', 0, 0, 0,                             // 5
  };
  EXPECT_EQ(table, expected);
}

TEST(MessageTable, FindsEveryMessageAndNoOther) {
  const std::vector<BYTE> table =
      win32::BuildMessageTable({{0x20000064, "first\r\n"}, {0x20000065, "second"}, {0x20000074, "far"}});
  std::string text;
  // The second id of its block, so the reader has to step over "first" to reach it.
  ASSERT_EQ(win32::FindMessageText(table, 0x20000065, text), win32::MessageLookup::Found);
  EXPECT_EQ(text, "second");
  ASSERT_EQ(win32::FindMessageText(table, 0x20000074, text), win32::MessageLookup::Found);
  EXPECT_EQ(text, "far");
  // This id falls in the gap between the blocks 0x20000064..0x20000065 and 0x20000074, so no
  // header covers it.
  EXPECT_EQ(win32::FindMessageText(table, 0x20000066, text), win32::MessageLookup::NotFound);
}

TEST(MessageTable, ReadsUnicodeEntries) {
  // One block for id 9 with its entry at 16. The entry's flag is 1 and its length 12: four bytes
  // of header, six for "OK" and its nul in 16-bit units, two of padding.
  std::vector<BYTE> table = {1, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0, 16, 0, 0, 0,
                             12, 0, 1, 0, 'O', 0, 'K', 0, 0, 0, 0, 0};
  std::string text;
  ASSERT_EQ(win32::FindMessageText(table, 9, text), win32::MessageLookup::Found);
  EXPECT_EQ(text, "OK");
}

struct MalformedCase {
  const char* name;
  std::vector<BYTE> bytes;
};

class MalformedMessageTable : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedMessageTable, IsRefusedWithoutReadingPastItsEnd) {
  std::string text;
  // A copy of exactly the bytes, so that the sanitizer sees a read past them.
  const std::vector<BYTE> bytes = GetParam().bytes;
  EXPECT_EQ(win32::FindMessageText(bytes, 1, text), win32::MessageLookup::Malformed);
}

// The rows fail at different checks: no count to read, nine headers in no bytes, an offset of 200
// in 16 bytes, a length of 64 with 8 left, and a body of four letters with no nul. In the last,
// the block covers 0..1, so reaching id 1 means stepping over an entry of length zero.
INSTANTIATE_TEST_SUITE_P(
    Bytes, MalformedMessageTable,
    ::testing::Values(MalformedCase{"empty", {}}, MalformedCase{"more blocks than bytes", {9, 0, 0, 0}},
                      MalformedCase{"entries outside", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 200, 0, 0, 0}},
                      MalformedCase{"entry longer than data",
                                    {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 64, 0, 0, 0, 'x', 0, 0, 0}},
                      MalformedCase{"entry without nul",
                                    {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 8, 0, 0, 0, 'x', 'y', 'z', 'w'}},
                      MalformedCase{"zero length entry skipped to",
                                    {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}}),
    testsupport::RowName{});

}  // namespace
