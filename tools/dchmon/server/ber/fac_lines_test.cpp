/*
 * Checks the line list in both readable forms: the printed columns of PrintFacLines, and the label
 * and text pairs of CompactLines. Each test begins a local list, which makes it current, fills it,
 * and frees it at the end so that the current pointer does not outlive it.
 */
#include "fac_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"
#include "decoder_testsupport/facility_lines.h"

namespace dchmon {
namespace {

using Lines = std::vector<std::string>;

// Each expected line is 60 characters: 3 for the octet number, 8 for the bits, 2 blanks, 19 for
// the label, 3 for the separator with its blanks and 25 for the text. A mask of 0 leaves the bits
// blank, and 80 under mask 80 shows as 1 and seven dashes.
TEST(PrintFacLines, ShowsTheColonOnlyBeforeAVisibleValue) {
  FacLineList list;
  FacLinesBegin(list);
  FacLineAdd(0, 0, 0, "Invoke Id", "05");
  FacLineAdd(0, 0, 0, "Reject invoke", "");
  FacLineAdd(0, 0, 0, "Blank value", "   ");
  FacLineAdd(1, 0x04, 0xFF, "Information element", "Bearer capability");
  FacLineAdd(3, 0x80, 0x80, "  Extension bit", "Not continued");
  FacLineAdd(12, 0, 0, "", "Twelve");
  testing::CapturingDecoder decoder;
  PrintFacLines(decoder.context, list);
  FacLinesFree(list);
  EXPECT_EQ(decoder.Take(), (Lines{"             Invoke Id           : 05                       ",
                                   "             Reject invoke                                  ",
                                   "             Blank value                                    ",
                                   "1  00000100  Information element : Bearer capability        ",
                                   "3  1-------    Extension bit     : Not continued            ",
                                   "12                               : Twelve                   "}));
}

TEST(FacLines, CutLabelsAt19AndTextsAt25Characters) {
  FacLineList list;
  FacLinesBegin(list);
  // The label has 20 characters and loses its last full stop.
  FacLineAdd(0, 0, 0, "Call. party subaddr.", "A text of more than twenty-five");
  EXPECT_EQ(testing::CompactLines(list), (Lines{"Call. party subaddr: A text of more than twent"}));
  FacLinesFree(list);
}

TEST(FacLines, AmendChangesTheLastLineOrAddsOneToAnEmptyList) {
  FacLineList list;
  FacLinesBegin(list);
  FacLineAmend("Label", "first");
  FacLineAdd(0, 0, 0, "Invoke", "");
  FacLineAmend("", "33");
  FacLineAmend("", "AOC-D Currency");
  FacLineAdd(0, 0, 0, "Kept", "value");
  FacLineAmend("Other", "");
  EXPECT_EQ(testing::CompactLines(list), (Lines{"Label: first", "Invoke: AOC-D Currency", "Other:"}));
  FacLinesFree(list);
}

TEST(FacLines, KeepsAt255LinesAndCountsTheDroppedOnesOnTheLast) {
  FacLineList list;
  FacLinesBegin(list);
  // The last 45 additions find the list full, and the amendments after them must not overwrite the
  // count on the last line.
  for (int i = 0; i < 300; ++i) {
    FacLineAdd(0, 0, 0, "Party Id", std::to_string(i).c_str());
    FacLineAmend("", "amended");
  }
  ASSERT_EQ(list.count, 255);
  const Lines lines = testing::CompactLines(list);
  EXPECT_EQ(lines[253], "Party Id: amended");
  EXPECT_EQ(lines[254], "Lines dropped: 45");
  FacLinesFree(list);
}

}  // namespace
}  // namespace dchmon
