// Tags, lengths, end-of-contents and the primitive content decoders, each
// case an element in hex with the lines, the standard-error text and the
// octets counted.
#include "content_decoders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"
#include "decoder_testsupport/facility_lines.h"
#include "fac_lines.h"
#include "octet_segments.h"
#include "tags.h"

namespace dchmon {
namespace {

using testing::Octets;
using Lines = std::vector<std::string>;
using Decode = void (*)(BerBuf&, std::uint32_t&);

// The expected tags stand at the top of a 32-bit word, so A1 shows as A1000000 and 1F 81 00 as
// 1F810000; eight fixed digits make that position visible.
void ShowTag(BerBuf& buffer, std::uint32_t& counter) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", BDecTag(buffer, counter));
  FacLineAmend("", text);
}

// BerIndefiniteLen is a value of the length type itself, so it gets a word of its own. The single
// octet 80 and the four length octets FF FF FF FF both arrive here as that value.
void ShowLength(BerBuf& buffer, std::uint32_t& counter) {
  const BerLen length = BDecLen(buffer, counter);
  char text[16];
  std::snprintf(text, sizeof text, "%u", length);
  FacLineAmend("", length == BerIndefiniteLen ? "indefinite" : text);
}

// Writes no text, so the line keeps its bare label and success shows only in the counter of 2.
void ReadEoc(BerBuf& buffer, std::uint32_t& counter) { BDecEoc(buffer, counter); }

// The content decoders count only their contents: tag and length go to a
// counter of their own.
template <void (*Content)(BerBuf&, BerTag, BerLen, std::uint32_t&)>
void AfterTagAndLength(BerBuf& buffer, std::uint32_t& counter) {
  std::uint32_t header = 0;
  // The tag must be read first, as each read moves the buffer on to the next part. For 02 02 00 80
  // the header takes two octets and the counter then ends at 2, for the contents.
  const BerTag tag = BDecTag(buffer, header);
  const BerLen length = BDecLen(buffer, header);
  Content(buffer, tag, length, counter);
}

// The wrappers from here on give the decoders the one signature that AfterTagAndLength takes. The
// value can start unset, since the decoder writes it on each path that returns; the test sees it
// only through the line.
void Integer(BerBuf& b, BerTag t, BerLen l, std::uint32_t& c) {
  std::int32_t value;
  BDecAsnIntContent(b, t, l, &value, c);
}
void IntegerHex(BerBuf& b, BerTag t, BerLen l, std::uint32_t& c) {
  std::int32_t value;
  BDecAsnIntContentHex(b, t, l, &value, c);
}
// The value 2 stands twice to show that the first row wins, and -1 shows that FF is compared as a
// signed number. A 7 has no row and keeps its decimal text.
constexpr ValueName Colours[] = {{2, "Blue"}, {-1, "Minus one"}, {2, "Second blue"}};
void Named(BerBuf& b, BerTag t, BerLen l, std::uint32_t& c) {
  std::int32_t value;
  BDecNamedIntContent(b, t, l, &value, c, Colours);
}
void Boolean(BerBuf& b, BerTag t, BerLen l, std::uint32_t& c) {
  std::uint8_t value;
  BDecAsnBoolContent(b, t, l, &value, c);
}
// Ten content octets count as 10 though the line shows eight. The length FF FF FF FE is
// 4294967294, one below the indefinite value, so it is compared with the single octet left and
// fails before anything is allocated.
void Oid(BerBuf& b, BerTag t, BerLen l, std::uint32_t& c) {
  ObjectId value;
  BDecAsnOidContent(b, t, l, &value, c);
}
// For a constructed string the counter takes in the segments' tags and lengths: two segments of 2
// octets inside 24 80 count 4 + 4, and 2 more for the end-of-contents, which makes 10 for a text
// of 4 characters.
void Text(BerBuf& b, BerTag t, BerLen l, std::uint32_t& c) {
  OctetString value;
  BDecOctetString(b, t, l, &value, c, OCTETS_TEXT);
}
// The decoder writes no text in this mode, so the wrapper adds a line with the count to show that
// the string was still read.
void Silent(BerBuf& b, BerTag t, BerLen l, std::uint32_t& c) {
  OctetString value;
  BDecOctetString(b, t, l, &value, c, OCTETS_SILENT);
  FacLineAdd(0, 0, 0, "Octets", std::to_string(value.count).c_str());
}
void Null(BerBuf& b, BerTag t, BerLen l, std::uint32_t& c) { BDecAsnNullContent(b, t, l, c); }

// One row of the table. It either succeeds, with empty errors and a counter that is checked, or
// fails, with the full message and a counter that is not compared.
struct BerCase {
  const char* name;
  Decode decode;
  std::string hex;
  Lines lines;
  const char* errors;
  std::uint32_t counter;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of a dump of the structure.
void PrintTo(const BerCase& c, std::ostream* out) { *out << c.name; }

class BerDecoders : public ::testing::TestWithParam<BerCase> {};

// The lines are compared for failing rows too: a decoder that aborts must leave the open line with
// its label and no text.
TEST_P(BerDecoders, PrintCountAndFailAsSpecified) {
  const BerCase& c = GetParam();
  const testing::BerRun run = testing::RunBerDecoder(Octets(c.hex), c.decode);
  EXPECT_EQ(run.lines, c.lines) << c.hex;
  EXPECT_EQ(run.errors, c.errors) << c.hex;
  // A code and a message must come together; either one without the other fails here.
  EXPECT_EQ(run.code != 0, std::string(c.errors) != "") << c.hex;
  // After an abort the counter may hold part of an element: BDecAsnBoolContent, for one, counts
  // its octet before it finds the data cut.
  if (run.code == 0) {
    EXPECT_EQ(run.counter, c.counter) << c.hex;
  }
}

// Used to fill one piece of 25 exactly, after which no second, empty line may follow.
std::string Repeated(const std::string& hex, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += hex;
  return all;
}

// 60 characters A..Z, A..Z, A..H.
std::string SixtyCharacters() {
  std::string hex;
  for (int i = 0; i < 60; ++i) {
    char octet[4];
    // Two digits, a blank and the ending zero fill the four places. The remainder starts the
    // alphabet again at i = 26 and i = 52, which leaves 8 letters for the last run.
    std::snprintf(octet, sizeof octet, "%02X ", 'A' + i % 26);
    hex += octet;
  }
  return hex;
}

// Several rows stand in pairs around a limit: four integer octets pass and five fail, and the same
// holds for the octets of a long-form length. A definite length in the hex must match the octets
// after it unless the row is about cut data; 3C stands for the 60 characters and 19 for the 25.
const BerCase Cases[] = {
    {"TagWithTwoSubsequentOctets", ShowTag, "1F 81 00", {"Start: 1F810000"}, "", 3},
    {"TagWithThreeSubsequentOctetsOverflows", ShowTag, "1F 81 80 80", {"Start:"},
     "BDecTag: ERROR - tag value overflow\n", 0},
    {"TagCutInItsSubsequentOctets", ShowTag, "1F 81", {"Start:"}, "BDecTag: ERROR - decoded past the end of data\n", 0},
    {"NoTagAtAll", ShowTag, "", {"Start:"}, "BDecTag: ERROR - decoded past the end of data\n", 0},
    {"SingleOctetTag", ShowTag, "A1", {"Start: A1000000"}, "", 1},
    {"LengthIndefinite", ShowLength, "80", {"Start: indefinite"}, "", 1},
    {"LengthLongFormOneOctet", ShowLength, "81 80", {"Start: 128"}, "", 2},
    {"LengthFourOctetsOfFfIsIndefinite", ShowLength, "84 FF FF FF FF", {"Start: indefinite"}, "", 5},
    {"LengthFourOctets", ShowLength, "84 00 01 00 00", {"Start: 65536"}, "", 5},
    {"LengthOfFiveOctetsOverflows", ShowLength, "85 01 02 03 04 05", {"Start:"}, "BDecLen: ERROR - length overflow\n", 0},
    {"NoLengthOctet", ShowLength, "", {"Start:"}, "BDecLen: ERROR - decoded past end of data\n", 0},
    {"LongFormCutShort", ShowLength, "82 01", {"Start:"}, "BDecLen: ERROR - decoded past end of data\n", 0},
    {"EndOfContents", ReadEoc, "00 00", {"Start:"}, "", 2},
    {"EndOfContentsSecondOctetNotZero", ReadEoc, "00 01", {"Start:"},
     "BDecEoc: ERROR - non zero byte in EOC or end of data reached\n", 0},
    {"EndOfContentsFirstOctetNotZero", ReadEoc, "01 00", {"Start:"},
     "BDecEoc: ERROR - non zero byte in EOC or end of data reached\n", 0},
    {"EndOfContentsCut", ReadEoc, "00", {"Start:"}, "BDecEoc: ERROR - non zero byte in EOC or end of data reached\n",
     0},
    {"IntegerMinusOne", AfterTagAndLength<Integer>, "02 01 FF", {"Start: -1"}, "", 1},
    {"IntegerLeadingZero", AfterTagAndLength<Integer>, "02 02 00 80", {"Start: 128"}, "", 2},
    {"IntegerOfFourOctets", AfterTagAndLength<Integer>, "02 04 80 00 00 00", {"Start: -2147483648"}, "", 4},
    {"IntegerOfFiveOctets", AfterTagAndLength<Integer>, "02 05 01 02 03 04 05", {"Start:"},
     "BDecAsnIntContent: ERROR - integer to big to decode.\n", 0},
    {"IntegerCut", AfterTagAndLength<Integer>, "02 02 01", {"Start:"},
     "BDecAsnIntContent: ERROR - decoded past end of data \n", 0},
    {"IntegerOfNoOctetsIsZero", AfterTagAndLength<Integer>, "02 00", {"Start: 0"}, "", 0},
    {"IntegerHexTwoOctets", AfterTagAndLength<IntegerHex>, "02 02 01 02", {"Start: 01  2"}, "", 2},
    {"IntegerHexOneOctet", AfterTagAndLength<IntegerHex>, "02 01 0A", {"Start: 0A"}, "", 1},
    {"IntegerHexFourOctets", AfterTagAndLength<IntegerHex>, "02 04 FF 10 0A 00", {"Start: FF 10  A  0"}, "", 4},
    {"IntegerHexOfFiveOctets", AfterTagAndLength<IntegerHex>, "02 05 01 02 03 04 05", {"Start:"},
     "BDecAsnIntContent: ERROR - integer to big to decode.\n", 0},
    {"NamedIntegerFirstRowWins", AfterTagAndLength<Named>, "0A 01 02", {"Start: Blue"}, "", 1},
    {"NamedIntegerNegative", AfterTagAndLength<Named>, "0A 01 FF", {"Start: Minus one"}, "", 1},
    {"NamedIntegerWithoutRowShowsDecimal", AfterTagAndLength<Named>, "0A 01 07", {"Start: 7"}, "", 1},
    {"BooleanAnyNonZeroIsTrue", AfterTagAndLength<Boolean>, "01 01 05", {"Start: True"}, "", 1},
    {"BooleanZeroIsFalse", AfterTagAndLength<Boolean>, "01 01 00", {"Start: False"}, "", 1},
    {"BooleanOfTwoOctets", AfterTagAndLength<Boolean>, "01 02 00 00", {"Start:"},
     "BDecAsnBoolContent: ERROR - BOOLEAN length must be 1\n", 0},
    {"BooleanCut", AfterTagAndLength<Boolean>, "01 01", {"Start:"},
     "BDecAsnBoolContent: ERROR - decoded past end of data\n", 0},
    {"OidOfTenOctetsShowsEight", AfterTagAndLength<Oid>, "06 0A 04 00 82 67 01 0B 01 02 03 04",
     {"Start: 04 00 82 67 01 0B 01 02 "}, "", 10},
    {"OidOfNoOctets", AfterTagAndLength<Oid>, "06 00", {"Start:"}, "", 0},
    {"OidLongerThanTheData", AfterTagAndLength<Oid>, "06 0A 04 00", {"Start:"},
     "BDecAsnOidContent: ERROR - decoded past end of data\n", 0},
    {"OidOfFourGigabytesAllocatesNothing", AfterTagAndLength<Oid>, "06 84 FF FF FF FE 04", {"Start:"},
     "BDecAsnOidContent: ERROR - decoded past end of data\n", 0},
    {"TextOfSixtyCharactersInPiecesOf25", AfterTagAndLength<Text>, "04 3C " + SixtyCharacters(),
     {"Start: ABCDEFGHIJKLMNOPQRSTUVWXY", " : ZABCDEFGHIJKLMNOPQRSTUVWX", " : YZABCDEFGH"}, "", 60},
    {"TextOfExactly25Characters", AfterTagAndLength<Text>, "04 19 " + Repeated("31 ", 25),
     {"Start: 1111111111111111111111111"}, "", 25},
    {"EmptyTextKeepsTheValue", AfterTagAndLength<Text>, "04 00", {"Start:"}, "", 0},
    {"ControlCharactersShowAsDots", AfterTagAndLength<Text>, "04 06 31 0D 0A 7F 1B 32", {"Start: 1....2"}, "", 6},
    {"HighOctetsShowAsTheyAre", AfterTagAndLength<Text>, "04 02 E4 FF", {"Start: \xE4\xFF"}, "", 2},
    {"ZeroOctetEndsWhatTheLineShows", AfterTagAndLength<Text>, "04 04 31 00 32 33", {"Start: 1"}, "", 4},
    {"TextLongerThanTheData", AfterTagAndLength<Text>, "04 0A 41", {"Start:"},
     "BDecOctetString: ERROR - decoded past end of data\n", 0},
    {"TextOfFourGigabytesAllocatesNothing", AfterTagAndLength<Text>, "04 84 FF FF FF FE 41", {"Start:"},
     "BDecOctetString: ERROR - decoded past end of data\n", 0},
    {"ConstructedIndefinite", AfterTagAndLength<Text>, "24 80 04 02 61 62 04 02 63 64 00 00", {"Start: abcd"}, "",
     10},
    {"ConstructedDefinite", AfterTagAndLength<Text>, "24 08 04 02 61 62 04 02 63 64", {"Start: abcd"}, "", 8},
    {"ConstructedNested", AfterTagAndLength<Text>, "24 80 24 80 04 01 61 00 00 24 03 04 01 62 00 00",
     {"Start: ab"}, "", 14},
    {"ConstructedUnderAContextTag", AfterTagAndLength<Text>, "A1 05 04 03 45 55 52", {"Start: EUR"}, "", 5},
    {"ConstructedEndOfContentsSecondOctet", AfterTagAndLength<Text>, "24 80 04 02 61 62 00 01", {"Start:"},
     "ERROR - second octet of EOC not zero\n", 0},
    {"ConstructedForeignSegment", AfterTagAndLength<Text>, "A0 04 12 02 31 32", {"Start:"},
     "BDecConsOctetString: ERROR - decoded non-OCTET STRING tag inside a constructed OCTET STRING\n", 0},
    {"ConstructedSegmentCutShort", AfterTagAndLength<Text>, "24 04 04 05 61 62", {"Start:"},
     "BDecConsOctetString: ERROR - attempt to decode past end of data\n", 0},
    {"ConstructedSegmentOfFourGigabytes", AfterTagAndLength<Text>, "24 80 04 84 FF FF FF FE 61", {"Start:"},
     "BDecConsOctetString: ERROR - attempt to decode past end of data\n", 0},
    {"SilentModePrintsNothing", AfterTagAndLength<Silent>, "04 03 41 42 43", {"Start:", "Octets: 3"}, "", 3},
    {"Null", AfterTagAndLength<Null>, "05 00", {"Start:"}, "", 0},
    {"NullWithContents", AfterTagAndLength<Null>, "05 01 00", {"Start:"},
     "BDecAsnNullContent: ERROR - NULL type's len must be 0\n", 0},
};

// The row names become part of the test names, so a new row needs a unique one without blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, BerDecoders, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<BerCase>& info) { return std::string(info.param.name); });

TEST(OctetSegmentStack, IsMadeWith128EntriesAndGrowsBy64) {
  std::string hex = "24 80 ";
  // 129 segments of one octet are one more than the first 128 entries hold, so the last push takes
  // the capacity to 192.
  for (int i = 0; i < 129; ++i) hex += "04 01 41 ";
  hex += "00 00";
  const testing::BerRun run = testing::RunBerDecoder(Octets(hex), AfterTagAndLength<Text>);
  ASSERT_EQ(run.errors, "");
  EXPECT_EQ(run.lines.front(), "Start: AAAAAAAAAAAAAAAAAAAAAAAAA");
  // 129 characters make five pieces of 25 and one of 4.
  EXPECT_EQ(run.lines.size(), 6u);
  // The capacity belongs to the stack that all decodings share and survives the clearing before
  // each one, so an earlier case with more than 192 segments would change this number.
  EXPECT_EQ(OctetSegmentStackCapacity(), 192u);
}

}  // namespace
}  // namespace dchmon
