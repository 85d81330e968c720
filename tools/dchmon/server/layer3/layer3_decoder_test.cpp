/*
 * Checks the lines DecodeLayer3 prints by feeding it messages written as hexadecimal text and
 * comparing the captured output in full. One table of cases drives two parameterized tests: the
 * first compares the exact lines, the second decodes cuts of the same octets at four detail values
 * without looking at the text. Adding a row therefore extends both. The expected lines include
 * message names and element texts, so a change to those tables or decoders can fail a row here.
 */
#include "layer3_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"

namespace dchmon {
namespace {

using testing::CapturingDecoder;
using testing::Octets;
using Lines = std::vector<std::string>;

// One row of the table: the arguments of a DecodeLayer3 call and the lines it must print. The line
// number is not part of it, as both table tests pass 1; that is why the expected headers begin
// with L1. The rows are built by position, so a field added in the middle or moved here means
// touching every row.
struct MessageCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits, without spaces or punctuation.
  const char* name;
  // The rows use 0, 1 and 2: 0 expects one header line, the others a separator first. The second
  // table test ignores this field and runs its own range of details.
  std::uint8_t detail;
  std::uint8_t direction;
  // Octets in hexadecimal, from the protocol discriminator on. In 08 01 81 05 the 08 selects
  // Q.931, 01 is the length of the call reference, 81 is reference 1 with the top bit giving Dest,
  // and 05 is SETUP; elements would begin at offset 4.
  const char* message;
  // Complete lines in printing order. Trailing blanks count, because columns are padded: "Sending
  // complete" is filled up to 25 characters, and a longer text is cut at that width, as in
  // "Unknown informationelemen".
  Lines expected;
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter, so it has to
// stay in the namespace of MessageCase. Without it a failing case would be shown as a dump of the
// struct's bytes instead of its name.
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

// Empty because the tests share no state: each run makes its own CapturingDecoder and takes its
// input from GetParam().
class Layer3Messages : public ::testing::TestWithParam<MessageCase> {};

// Runs one decode per row. The codeset starts at 0 in every DecodeLayer3 call, so no row depends
// on a shift left by another.
TEST_P(Layer3Messages, PrintTheirLines) {
  // The Facility row expects decoded service lines and not the default hexadecimal block, so it
  // needs FacilityElementDecoder to have been set to another decoder before this test runs.
  CapturingDecoder decoder;
  // A row can be followed by hand with its length octets. CauseSummaries has, after the type 45,
  // the elements 08 02 80 90, 08 03 02 80 A2, 08 00 and 08 01 00; these four give three expected
  // lines. 90 without its top bit is 0x10, cause 16, and A2 is 0x22, cause 34.
  const std::vector<std::uint8_t> message = Octets(GetParam().message);
  // Element lines depend on the family found in the first octet. The row starting with 22 matches
  // no family, so only its single-octet elements print: A1 does, 04 03 80 90 A3 is passed over as
  // one element by its length 3, and A0 does. Were that element not skipped whole, 80, 90 and A3
  // would be taken for single-octet elements, as their top bit is set.
  DecodeLayer3(decoder.context, ByteView(message), GetParam().detail, GetParam().direction, 1);
  // Whole vectors are compared, so a line too many, missing or out of place fails as surely as a
  // wrong text. The streamed octets show which message was decoded.
  EXPECT_EQ(decoder.Take(), GetParam().expected) << GetParam().message;
}

TEST_P(Layer3Messages, ReadNothingOutsideAnyCutAtEveryDetail) {
  // One decoder serves all the cuts and details. DecodeLayer3 sets the context's detail anew on
  // each call and keeps codeset and reset flag in locals, so none of these carries over.
  CapturingDecoder decoder;
  // An element can claim more octets than are left. In 70 09 81 31 32 the length says 9 and three
  // octets follow: the table expects the length line to show 9 and the digits to end at 12. A lone
  // 70 prints its identifier line at detail 1 and nothing at detail 2.
  testing::DecodeEveryCut(Octets(GetParam().message), [&](std::span<const std::uint8_t> cut) {
    // Runs one past the documented 0 to 2. With 3 the decoder prints separator and header but
    // walks no elements, since the walk is tied to the complete and extended details; the row's
    // own detail is not used.
    for (std::uint8_t detail = 0; detail <= 3; ++detail) {
      DecodeLayer3(decoder.context, ByteView(cut), detail, GetParam().direction, 1);
    }
  });
}

const MessageCase MessageCases[] = {
    {"SummaryIsOneHeaderLine", 0, 0, "08 01 81 05 A1 04 03 80 90 A3 18 01 89 70 04 81 31 32 33",
     {
      "L1   Q.931        SETUP                U=>N Crn =  1    Dest"}},
    {"CompleteSetup", 1, 0, "08 01 81 05 A1 04 03 80 90 A3 18 01 89 70 04 81 31 32 33",
     {
      "------------------------------------------------------------",
      "L1   Q.931        SETUP                U=>N Crn =  1    Dest",
      "1  10100001  INFORMATION ELEMENT : Sending complete         ",
      "1  00000100  INFORMATION ELEMENT : Bearer capability        ",
      "2  00000011  IE Length           : 3 octet(s)               ",
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---00000  Info transfer capab : Speech                   ",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "5  1-------  Extension bit       : Not continued            ",
      "   -01-----  Layer 1 ident       :                          ",
      "   ---00011  User info layer 1   : Recommend. G.711 A-law   ",
      "1  00011000  INFORMATION ELEMENT : Channel identification   ",
      "2  00000001  IE Length           : 1 octet(s)               ",
      "3  1-------  Extension bit       : Not continued            ",
      "   -0------  Interface ident     : Implicitly               ",
      "   --0-----  Interface type      : Basic                    ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----1---  P/E                 : Exclusive                ",
      "   -----0--  D-channel           : No                       ",
      "   ------01  Channel selection   : B1                       ",
      "1  01110000  INFORMATION ELEMENT : Called party number      ",
      "2  00000100  IE Length           : 4 octet(s)               ",
      "3  1-------  Extension bit       : Not continued            ",
      "   -000----  Type of number      : Unknown                  ",
      "   ----0001  Numbering plan      : ISDN numbering plan E.164",
      "4  00110001  Number digits       : 123                      "}},
    {"ExtendedSetup", 2, 1, "08 01 81 05 A1 04 03 80 90 A3 18 01 89 70 04 81 31 32 33",
     {
      "------------------------------------------------------------",
      "L1   Q.931        SETUP                U<=N Crn =  1    Dest",
      "   10100001  Sending complete    :                          ",
      "   00000100  Bearer capability   : 80 90 A3                 ",
      "   00011000  Channel identificat : Channel: B1 Excl.        ",
      "   10000001  Called party number : .123                     "}},
    {"GlobalCallReferenceOfQ931", 0, 1, "08 01 00 7D",
     {
      "L1   Q.931        STATUS               U<=N Crn = globl Orig"}},
    {"GlobalCallReferenceOfCorNetT", 0, 1, "0C 01 80 7D",
     {
      "L1   CorNet-T     STATUS               U<=N Crn = globl Dest"}},
    {"CallReferenceZeroOf1tr6IsANumber", 0, 1, "41 01 00 05",
     {
      "L1   N1 (1TR6)    SETUP                U<=N Crn =  0    Orig"}},
    {"DummyCallReference", 0, 0, "08 00 7D",
     {
      "L1   Q.931        STATUS               U=>N Crn = dmy   "}},
    {"TwoOctetCallReference", 0, 0, "08 02 81 02 45",
     {
      "L1   Q.931        DISCONNECT           U=>N Crn = 258    Dest"}},
    {"CallReferenceOfThreeOctets", 0, 0, "08 03 01 02 03 05",
     {
      "L1   Q.931        SETUP                U=>N Crn = L:  3 ?\??"}},
    {"EscapeManagementInfo", 1, 0, "08 01 81 00 F7 A1",
     {
      "------------------------------------------------------------",
      "L1   Q.931        ESC MANAGEMENT INFO  U=>N Crn =  1    Dest",
      "1  10100001  INFORMATION ELEMENT : Sending complete         "}},
    {"UnlistedEscapeMessage", 0, 0, "08 01 81 00 12",
     {
      "L1   Q.931        ?\??                  U=>N Crn =  1    Dest"}},
    {"UnlistedQ931Message", 0, 0, "08 01 81 13",
     {
      "L1   Q.931        ?\??                  U=>N Crn =  1    Dest"}},
    {"UnlistedN0Message", 0, 0, "40 01 01 13",
     {
      "L1   N0 (1TR6)    ?\??                  U=>N Crn =  1    Orig"}},
    {"UnlistedN1Message", 0, 0, "41 01 01 7E",
     {
      "L1   N1 (1TR6)    ?\??                  U=>N Crn =  1    Orig"}},
    {"UnlistedCorNetTMessage", 0, 0, "0C 01 81 13",
     {
      "L1   CorNet-T     ?\??                  U=>N Crn =  1    Dest"}},
    {"UnlistedLayerThreeManagerMessage", 0, 0, "0B 01 01 05",
     {
      "L1   L3 MANAGER   ?\??                  U=>N Crn =  1    Orig"}},
    {"N0RegisterIndication", 0, 1, "40 01 05 61",
     {
      "L1   N0 (1TR6)    REGISTER INDICATION  U<=N Crn =  5    Orig"}},
    {"LayerThreeManagerService", 1, 1, "0B 01 01 0F 04 01 80",
     {
      "------------------------------------------------------------",
      "L1   L3 MANAGER   SERVICE              U<=N Crn =  1    Orig"}},
    {"UnknownDiscriminatorDecodesOnlySingleOctetElements", 1, 0, "22 01 81 05 A1 04 03 80 90 A3 A0",
     {
      "------------------------------------------------------------",
      "L1   ?\??          ?\??                  U=>N Crn =  1    Dest",
      "1  10100001  INFORMATION ELEMENT : Sending complete         ",
      "1  10100000  INFORMATION ELEMENT : More data                "}},
    {"NonLockingShiftAppliesToTheNextElementOnly", 1, 0, "41 01 05 05 9E 01 02 01 02 01 01 81",
     {
      "------------------------------------------------------------",
      "L1   N1 (1TR6)    SETUP                U=>N Crn =  5    Orig",
      "1  1001----  INFORMATION ELEMENT : Shift                    ",
      "   ----1---  Shift Type          : Non locking              ",
      "   -----110  Codeset             : 6 local net (publ./priv.)",
      "1  00000001  INFORMATION ELEMENT : Service indikator        ",
      "2  00000010  IE Length           : 2 octet(s)               ",
      "3  00000001  Service             : Fernsprechen             ",
      "4  00000010  Additional info     : Fernsprechen analog      ",
      "1  00000001  INFORMATION ELEMENT : Unknown informationelemen",
      "2  00000001  IE Length           : 1 octet(s)               ",
      "   81                                      : .             "}},
    {"LockingShiftKeepsItsCodeset", 1, 0, "41 01 05 05 96 01 02 01 02 07 01 02",
     {
      "------------------------------------------------------------",
      "L1   N1 (1TR6)    SETUP                U=>N Crn =  5    Orig",
      "1  1001----  INFORMATION ELEMENT : Shift                    ",
      "   ----0---  Shift Type          : Locking                  ",
      "   -----110  Codeset             : 6 local net (publ./priv.)",
      "1  00000001  INFORMATION ELEMENT : Service indikator        ",
      "2  00000010  IE Length           : 2 octet(s)               ",
      "3  00000001  Service             : Fernsprechen             ",
      "4  00000010  Additional info     : Fernsprechen analog      ",
      "1  00000111  INFORMATION ELEMENT : Status des geruf. Teiln  ",
      "2  00000001  IE Length           : 1 octet(s)               ",
      "3  00000010  Status              : Teilnehmer wird gerufen  "}},
    {"Tr6SubaddressesWithoutAName", 1, 0, "41 01 05 05 6D 02 A0 31 71 02 88 32",
     {
      "------------------------------------------------------------",
      "L1   N1 (1TR6)    SETUP                U=>N Crn =  5    Orig",
      "1  01101101  INFORMATION ELEMENT : Unknown informationelemen",
      "2  00000010  IE Length           : 2 octet(s)               ",
      "3  1-------  Extension bit       : Not continued            ",
      "   -010----  Type of subaddress  : User specified           ",
      "   ----0---  Odd/even indicator  : Even                     ",
      "   -----000  Spare Bit(s)        : Reserved                 ",
      "4  00110001  Subaddress          : 1                        ",
      "1  01110001  INFORMATION ELEMENT : Unknown informationelemen",
      "2  00000010  IE Length           : 2 octet(s)               ",
      "3  1-------  Extension bit       : Not continued            ",
      "   -000----  Type of subaddress  : NSAP (X.213/ISO 8348 AD2)",
      "   ----1---  Odd/even indicator  : Odd                      ",
      "   -----000  Spare Bit(s)        : Reserved                 ",
      "4  00110010  Subaddress          : 2                        "}},
    {"Q931CodesetsFiveSixAndThree", 1, 0, "08 01 81 05 9D 05 01 33 9E 24 01 55 9B 05 01 44",
     {
      "------------------------------------------------------------",
      "L1   Q.931        SETUP                U=>N Crn =  1    Dest",
      "1  1001----  INFORMATION ELEMENT : Shift                    ",
      "   ----1---  Shift Type          : Non locking              ",
      "   -----101  Codeset             : 5 national use           ",
      "1  00000101  INFORMATION ELEMENT : Teleservice type         ",
      "2  00000001  IE Length           : 1 octet(s)               ",
      "   33                                      : 3             ",
      "1  1001----  INFORMATION ELEMENT : Shift                    ",
      "   ----1---  Shift Type          : Non locking              ",
      "   -----110  Codeset             : 6 local net (publ./priv.)",
      "1  00100100  INFORMATION ELEMENT : Terminal capability      ",
      "2  00000001  IE Length           : 1 octet(s)               ",
      "   55                                      : U             ",
      "1  1001----  INFORMATION ELEMENT : Shift                    ",
      "   ----1---  Shift Type          : Non locking              ",
      "   -----011  Codeset             : Reserved                 ",
      "1  00000101  INFORMATION ELEMENT : Unknown informationelemen",
      "2  00000001  IE Length           : 1 octet(s)               ",
      "   Unknown Codeset:",
      "   44                                      : D             "}},
    {"Q931ChargingInCodeset7", 1, 0, "08 01 81 05 9F 02 02 01 31",
     {
      "------------------------------------------------------------",
      "L1   Q.931        SETUP                U=>N Crn =  1    Dest",
      "1  1001----  INFORMATION ELEMENT : Shift                    ",
      "   ----1---  Shift Type          : Non locking              ",
      "   -----111  Codeset             : 7 user specific          ",
      "1  00000010  INFORMATION ELEMENT : Charging information     ",
      "2  00000010  IE Length           : 2 octet(s)               ",
      "3  00000001  GEA                 : Summe Gebuehreninfo      ",
      "4  00110001  Anzahl              : 1                        "}},
    {"ElementOfLengthZeroShowsItsHeaderOnly", 1, 0, "08 01 81 05 1E 00",
     {
      "------------------------------------------------------------",
      "L1   Q.931        SETUP                U=>N Crn =  1    Dest",
      "1  00011110  INFORMATION ELEMENT : Progress indicator       ",
      "2  00000000  IE Length           : 0 octet(s)               "}},
    {"Spid", 1, 0, "08 01 81 05 3A 03 31 32 33",
     {
      "------------------------------------------------------------",
      "L1   Q.931        SETUP                U=>N Crn =  1    Dest",
      "1  00111010  INFORMATION ELEMENT : Service profil ident     ",
      "2  00000011  IE Length           : 3 octet(s)               ",
      "3  00110001  SPID                : 123                      "}},
    {"FacilityGoesToTheFacilityDecoder", 1, 0, "08 01 81 62 1C 0A 91 A1 07 02 01 05 02 02 00 21",
     {
      "------------------------------------------------------------",
      "L1   Q.931        FACILITY             U=>N Crn =  1    Dest",
      "1  00011100  INFORMATION ELEMENT : Facility                 ",
      "2  00001010  IE Length           : 10 octet(s)              ",
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Spare Bit(s)        : Reserved                 ",
      "   ---10001  Service discrimin.  : Suppl. service appl      ",
      "             Invoke Id           : 05                       ",
      "             Invoke              : AOC-D Currency           "}},
    {"SegmentedMessagesKeepTheirOwnTexts", 1, 0, "08 01 81 60 00 02 81 05 00 02 00 45 00 02 81 05",
     {
      "------------------------------------------------------------",
      "L1   Q.931        SEGMENT              U=>N Crn =  1    Dest",
      "1  00000000  INFORMATION ELEMENT : Segmented message        ",
      "2  00000010  IE Length           : 2 octet(s)               ",
      "3  1-------  First segment indic : First segm. of segm. msg ",
      "   -0000001  Segments remaining  : 1 segment(s)             ",
      "4  0-------  Extension bit       : continued                ",
      "   -0000101  Segmented msg type  : SETUP                    ",
      "1  00000000  INFORMATION ELEMENT : Segmented message        ",
      "2  00000010  IE Length           : 2 octet(s)               ",
      "3  0-------  First segment indic : Subsequent segment       ",
      "   -0000000  Segments remaining  : 0 segment(s)             ",
      "4  0-------  Extension bit       : continued                ",
      "   -1000101  Segmented msg type  : DISCONNECT               ",
      "1  00000000  INFORMATION ELEMENT : Segmented message        ",
      "2  00000010  IE Length           : 2 octet(s)               ",
      "3  1-------  First segment indic : First segm. of segm. msg ",
      "   -0000001  Segments remaining  : 1 segment(s)             ",
      "4  0-------  Extension bit       : continued                ",
      "   -0000101  Segmented msg type  : SETUP                    "}},
    {"SingleOctetElementsOfEveryKind", 1, 0, "08 01 81 7B 80 B0 BF B5 D1 A0 A1 A5 E0",
     {
      "------------------------------------------------------------",
      "L1   Q.931        INFORMATION          U=>N Crn =  1    Dest",
      "1  1000----  INFORMATION ELEMENT : Reserved                 ",
      "1  1011----  INFORMATION ELEMENT : Congestion level         ",
      "   ----0000  Congestion level    : Receiver ready           ",
      "1  1011----  INFORMATION ELEMENT : Congestion level         ",
      "   ----1111  Congestion level    : Receiver not ready       ",
      "1  1011----  INFORMATION ELEMENT : Congestion level         ",
      "   ----0101  Congestion level    : ?\??                      ",
      "1  1101----  INFORMATION ELEMENT : Repeat indicator         ",
      "1  10100000  INFORMATION ELEMENT : More data                ",
      "1  10100001  INFORMATION ELEMENT : Sending complete         ",
      "1  10100101  INFORMATION ELEMENT : Unknown                  ",
      "1  11100000  INFORMATION ELEMENT : Unknown                  "}},
    {"ShiftAtExtendedDetail", 2, 1, "41 01 05 05 96 03 05 32 34 2E 31 32",
     {
      "------------------------------------------------------------",
      "L1   N1 (1TR6)    SETUP                U<=N Crn =  5    Orig",
      "   1001----  Shift               : Codeset 6                ",
      "   ----0---  Shift Type          : Locking                  ",
      "   -----110  Codeset             : 6 local net (publ./priv.)",
      "3  00110010  Date and time       : 24.12                    "}},
    {"CauseSummaries", 2, 1, "08 01 81 45 08 02 80 90 08 03 02 80 A2 08 00 08 01 00",
     {
      "------------------------------------------------------------",
      "L1   Q.931        DISCONNECT           U<=N Crn =  1    Dest",
      "   00001000  Cause               : Cause value 16 (0x10)    ",
      "   00001000  Cause               : Cause value 34 (0x22)    ",
      "   00001000  Cause               : Normal                   "}},
    {"Tr6CauseSummary", 2, 1, "41 01 85 45 08 01 BB",
     {
      "------------------------------------------------------------",
      "L1   N1 (1TR6)    DISCONNECT           U<=N Crn =  5    Dest",
      "   00001000  Cause               : Cause value 59 (0x3B)    "}},
    {"OtherSummaries", 2, 1, "08 01 81 07 29 05 62 0C 18 0E 1E 1E 02 82 88 28 03 41 42 43 18 01 82",
     {
      "------------------------------------------------------------",
      "L1   Q.931        CONNECT              U<=N Crn =  1    Dest",
      "3  01100010  Date and time       : 24.12.98-14:30           ",
      "   00011110  Progress indicator  : 82 88                    ",
      "   01000001  Display             : ABC                      ",
      "   00011000  Channel identificat : Channel: B2 Pref.        "}},
    {"EmptyMessage", 0, 0, "",
     {
      "L1   ?\??          ?\??                  U=>N Crn = ?\??   ?\??"}},
    {"MessageOfOnlyItsDiscriminator", 1, 1, "08",
     {
      "------------------------------------------------------------",
      "L1   Q.931        ?\??                  U<=N Crn = ?\??   ?\??"}},
    {"MessageEndingInsideItsCallReference", 0, 1, "08 02 81",
     {
      "L1   Q.931        ?\??                  U<=N Crn = ?\??   Dest"}},
    {"MessageEndingBeforeItsType", 0, 1, "08 01 81",
     {
      "L1   Q.931        ?\??                  U<=N Crn =  1    Dest"}},
    {"OtherDirection", 0, 5, "08 01 81 05",
     {
      "L1   Q.931        SETUP                 ?\?? Crn =  1    Dest"}},
    {"ElementReachingPastTheMessage", 1, 0, "08 01 81 05 70 09 81 31 32",
     {
      "------------------------------------------------------------",
      "L1   Q.931        SETUP                U=>N Crn =  1    Dest",
      "1  01110000  INFORMATION ELEMENT : Called party number      ",
      "2  00001001  IE Length           : 9 octet(s)               ",
      "3  1-------  Extension bit       : Not continued            ",
      "   -000----  Type of number      : Unknown                  ",
      "   ----0001  Numbering plan      : ISDN numbering plan E.164",
      "4  00110001  Number digits       : 12                       "}},
    {"ElementWithoutItsLengthOctet", 1, 0, "08 01 81 05 70",
     {
      "------------------------------------------------------------",
      "L1   Q.931        SETUP                U=>N Crn =  1    Dest",
      "1  01110000  INFORMATION ELEMENT : Called party number      "}},
    {"ElementWithoutItsLengthOctetAtExtendedDetail", 2, 0, "08 01 81 05 70",
     {
      "------------------------------------------------------------",
      "L1   Q.931        SETUP                U=>N Crn =  1    Dest"}},
};

// Makes one test per row for each TEST_P, with names like
// Layer3/Layer3Messages.PrintTheirLines/CompleteSetup. The name function replaces GoogleTest's
// default numbering, which would shift whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(Layer3, Layer3Messages, ::testing::ValuesIn(MessageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table tests pass 1 for the line throughout, so they could not tell a fixed L1 from the
// argument. Here 7 must come out as L7.
TEST(Layer3Decoder, PrintsTheLineNumberItIsGiven) {
  CapturingDecoder decoder;
  const std::vector<std::uint8_t> message = Octets("08 01 81 05");
  // The summary detail leaves out separator and elements, so one expected line suffices.
  DecodeLayer3(decoder.context, ByteView(message), DETAIL_SUMMARY, 0, 7);
  // The parentheses keep the braced list a single macro argument; the preprocessor would split it
  // at a comma once there is a second line.
  EXPECT_EQ(decoder.Take(), (Lines{"L7   Q.931        SETUP                U=>N Crn =  1    Dest"}));
}

}  // namespace
}  // namespace dchmon
