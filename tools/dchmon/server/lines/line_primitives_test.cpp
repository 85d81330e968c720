/*
 * Checks the line primitives against complete expected lines, trailing blanks included, because
 * column widths are part of what they promise. A CapturingDecoder supplies the context, and Take
 * returns the lines printed through it. The inputs sit at the limits of the code: cut labels, a
 * second text line, a fourteenth hex octet, and length octets that equal n or reach past the
 * message.
 */
#include "line_primitives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"

namespace dchmon {
namespace {

using testing::CapturingDecoder;
using testing::Octets;
using Lines = std::vector<std::string>;

// The view borrows the vector's octets. A temporary passed here lives until the end of the full
// expression, which is enough for a print call; an element used over several statements needs a
// named vector.
ByteView View(const std::vector<std::uint8_t>& octets) { return ByteView(octets); }

TEST(PrintField, SubOctetNumberPrintsAsFigureAndLetterBeforeThePicture) {
  CapturingDecoder decoder;
  // Mask 0x70 picks the bits 001 out of 0x91, and the unselected top and low bits show as dashes.
  PrintField(decoder.context, 0x91, 0x70, 0x13, "Type of number", "International number");
  PrintField(decoder.context, 0x05, 0x07, 0x37, "Label", "x");
  PrintField(decoder.context, 0x00, 0x80, 0x24, "Label", "x");
  EXPECT_EQ(decoder.Take(), (Lines{"3a -001----  Type of number      : International number     ",
                                   "7c -----101  Label               : x                        ",
                                   "4b 0-------  Label               : x                        "}));
}

TEST(PrintField, OctetZeroStartsWithThreeBlanksAndOctetSevenWithItsNumber) {
  CapturingDecoder decoder;
  PrintField(decoder.context, 0xA5, 0xFF, 0, "Coding standard", "CCITT");
  PrintField(decoder.context, 0xA5, 0x0F, 7, "Coding standard", "CCITT");
  // 15 is the highest plain number; from 0x10 on, the high nibble turns into a letter.
  PrintField(decoder.context, 0xA5, 0x0F, 15, "Coding standard", "CCITT");
  EXPECT_EQ(decoder.Take(), (Lines{"   10100101  Coding standard     : CCITT                    ",
                                   "7  ----0101  Coding standard     : CCITT                    ",
                                   "15 ----0101  Coding standard     : CCITT                    "}));
}

TEST(PrintField, CutsLabelsAfter19AndTextsAfter25Characters) {
  CapturingDecoder decoder;
  // A zero mask selects no bit, so the picture is eight dashes.
  PrintField(decoder.context, 0, 0, 0, "A label of more than nineteen", "A text that is longer than twenty-five");
  EXPECT_EQ(decoder.Take(), (Lines{"   --------  A label of more tha : A text that is longer tha"}));
}

TEST(PrintLabelValue, PrintsTwoColumnsOf23And34Characters) {
  CapturingDecoder decoder;
  PrintLabelValue(decoder.context, "Reference number", "4660");
  PrintLabelValue(decoder.context, "A label longer than twenty-three", "A value that is longer than thirty-four characters");
  EXPECT_EQ(decoder.Take(), (Lines{"Reference number       : 4660                              ",
                                   "A label longer than twe: A value that is longer than thirty"}));
}

TEST(PrintTextField, SixtyCharactersShowAsLinesOf25And24WithTheirOwnFirstOctet) {
  CapturingDecoder decoder;
  std::vector<std::uint8_t> chars;
  // The letters repeat after 26, so the character at index 25, which opens the second line, is
  // "Z". Its code 0x5A gives the picture 01011010 expected there.
  for (int i = 0; i < 60; ++i) chars.push_back(static_cast<std::uint8_t>('A' + i % 26));
  PrintTextField(decoder.context, View(chars), 4, "Number digits");
  // The second line ends in one blank because 49 - 25 leaves 24 characters for a 25-column text;
  // the last 11 of the 60 are not shown.
  EXPECT_EQ(decoder.Take(), (Lines{"4  01000001  Number digits       : ABCDEFGHIJKLMNOPQRSTUVWXY",
                                   "4  01011010  Number digits       : ZABCDEFGHIJKLMNOPQRSTUVW "}));
}

TEST(PrintTextField, NonPrintableOctetsShowAsDotsAndNoCharactersPrintNothing) {
  CapturingDecoder decoder;
  // 0x81 shows as a dot and not as 0x01 with its top bit removed, yet the bit picture still shows
  // the octet unchanged.
  PrintTextField(decoder.context, View(Octets("81 31 7F 0A 32")), 0, "Calling party numbe");
  PrintTextField(decoder.context, ByteView(), 3, "SPID");
  EXPECT_EQ(decoder.Take(), (Lines{"   10000001  Calling party numbe : .1..2                    "}));
}

TEST(PrintShortHex, ShowsAtMostTenContentOctetsCutTo25Characters) {
  CapturingDecoder decoder;
  // The picture comes from the identifier 0x1E, while the hex text starts after the length octet.
  const std::vector<std::uint8_t> element = Octets("1E 0C 01 02 03 04 05 06 07 08 09 0A 0B 0C");
  PrintShortHex(decoder.context, Element(View(element)), 12, 0, "Progress indicator");
  const std::vector<std::uint8_t> shortOne = Octets("34 01 41");
  PrintShortHex(decoder.context, Element(View(shortOne)), 1, 0, "Signal");
  EXPECT_EQ(decoder.Take(), (Lines{"   00011110  Progress indicator  : 01 02 03 04 05 06 07 08 0",
                                   "   00110100  Signal              : 41                       "}));
}

TEST(PrintHexBlock, FourteenOctetsWithATitleGiveTheTitleAndTwoRows) {
  CapturingDecoder decoder;
  // The octets lie around the limits of the character column: 0x20 and 0x7D are shown as they are,
  // 0x1F and 0x7E become dots, and 0xFE becomes a dot because it is 0x7E without its top bit.
  PrintHexBlock(decoder.context, View(Octets("41 42 43 00 1A 1F 20 7D 7E 7F C1 FE 61 62")), "User information");
  EXPECT_EQ(decoder.Take(), (Lines{"   User information:",
                                   "   41 42 43 00 1A 1F 20 7D 7E 7F C1 FE 61  : ABC... }..A.a ",
                                   "   62                                      : b             "}));
}

TEST(PrintHexBlock, NoTitlePrintsRowsOnlyAndNoOctetsOnlyTheTitle) {
  CapturingDecoder decoder;
  PrintHexBlock(decoder.context, View(Octets("55")), "");
  // An empty view still prints its title, since the title does not depend on there being rows.
  PrintHexBlock(decoder.context, ByteView(), "Unknown Codeset");
  EXPECT_EQ(decoder.Take(), (Lines{"   55                                      : U             ",
                                   "   Unknown Codeset:"}));
}

TEST(DumpRest, PrintsFromOffsetNOnlyWhenTheLengthOctetIsAboveN) {
  CapturingDecoder decoder;
  const std::vector<std::uint8_t> equal = Octets("1E 04 80 88 AA BB");
  DumpRest(decoder.context, Element(View(equal)), 4);
  EXPECT_TRUE(decoder.Take().empty()) << "a length octet equal to n hides the two octets after offset n";
  // One more in the length octet opens the dump, which then runs from offset 4 to the element's
  // end and so prints three octets, not one. Without their top bits, AA BB CC read as 2A 3B 4C,
  // the characters "*;L".
  const std::vector<std::uint8_t> above = Octets("1E 05 80 88 AA BB CC");
  DumpRest(decoder.context, Element(View(above)), 4);
  EXPECT_EQ(decoder.Take(), (Lines{"   Unknown:", "   AA BB CC                                : *;L           "}));
}

TEST(DumpRest, StopsAtTheMessageEndWhenTheLengthOctetReachesPastIt) {
  CapturingDecoder decoder;
  // Length octet 9 would put the end at offset 11, but only five octets exist, so the dump from
  // offset 3 holds two.
  const std::vector<std::uint8_t> element = Octets("1E 09 80 88 41");
  DumpRest(decoder.context, Element(View(element)), 3);
  EXPECT_EQ(decoder.Take(), (Lines{"   Unknown:", "   88 41                                   : .A            "}));
}

TEST(ExtensionAndSpareBits, ShowTheirFixedLabelsAndTexts) {
  CapturingDecoder decoder;
  PrintExtensionBit(decoder.context, 0x80, 3);
  PrintExtensionBit(decoder.context, 0x00, 3);
  // 0x91 is 10010001; mask 0x1C keeps the middle bits 100.
  PrintSpareBits(decoder.context, 0x91, 0x1C, 0);
  EXPECT_EQ(decoder.Take(), (Lines{"3  1-------  Extension bit       : Not continued            ",
                                   "3  0-------  Extension bit       : continued                ",
                                   "   ---100--  Spare Bit(s)        : Reserved                 "}));
}

}  // namespace
}  // namespace dchmon
