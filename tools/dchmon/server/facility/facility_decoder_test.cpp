// The Facility element as the layer-3 decoder hands it over: the element
// in hex, the exact lines printed and the standard-error text.
#include "facility_decoder.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"
#include "decoder_testsupport/facility_lines.h"

namespace dchmon {
namespace {

using testing::Octets;
using testing::Tlv;
using Lines = std::vector<std::string>;

// The lines for octet 91: extension bit set, spare bits 0 and 0x11 in the lower five bits. It has
// to stay above Cases, which copies it while being built, because objects in one file are
// initialised in the order of their definitions.
const Lines Profile11{"3  1-------  Extension bit       : Not continued            ",
                      "   -00-----  Spare Bit(s)        : Reserved                 ",
                      "   ---10001  Service discrimin.  : Suppl. service appl      "};

// The first argument is taken by value, so the lines are appended to a copy and Profile11 stays
// unchanged for the next case.
Lines With(Lines first, const Lines& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

struct FacilityCase {
  const char* name;
  // Hex text from the identifier on. Outer and inner lengths are written by hand and have to
  // agree, except where the mismatch is the point: in 1C 06 91 A1 07 02 01 05 the component claims
  // 7 octets and has 3.
  std::string element;
  Lines lines;
  // The default demands silence on standard error. An error line in the output does not imply text
  // here: the return error with a parameter fails without any.
  const char* errors = "";
};

// Keeps the hex and the lines out of GoogleTest's parameter output, where the case name is enough
// to find the row.
void PrintTo(const FacilityCase& c, std::ostream* out) { *out << c.name; }

// Both outputs of one decoder run, held together so that they can be compared after the capture is
// closed.
struct Decoded {
  Lines lines;
  std::string errors;
};

// Runs the decoder once with standard error captured. GoogleTest allows one such capture at a
// time, so this must not be called while another is open.
Decoded Decode(const std::string& hex) {
  testing::CapturingDecoder decoder;
  const std::vector<std::uint8_t> octets = Octets(hex);
  ::testing::internal::CaptureStderr();
  DecodeFacility(decoder.context, Element(ByteView(octets)));
  // Braced initialisers are evaluated from left to right: the lines are taken first, then the
  // capture is closed and its text returned.
  return {decoder.Take(), ::testing::internal::GetCapturedStderr()};
}

class FacilityElements : public ::testing::TestWithParam<FacilityCase> {};

TEST_P(FacilityElements, PrintTheirComponents) {
  const Decoded decoded = Decode(GetParam().element);
  // The joined lines are added to the message because GoogleTest shortens long vectors in its own
  // output.
  EXPECT_EQ(decoded.lines, GetParam().lines) << GetParam().element << "\n" << testing::Joined(decoded.lines);
  EXPECT_EQ(decoded.errors, GetParam().errors) << GetParam().element;
}

// An operation value may take one octet or two: 02 02 00 21 and 02 01 21 both give AOC-D Currency,
// while 0x63 has no name and prints as 99. A1 to A4 are invoke, return result, return error and
// reject; A5 ends in an error. A1 80 opens a component of indefinite length, closed by 00 00. An
// error keeps the lines before it and adds the dump, 13 octets as one line of 8 and one of 5. 9F
// and 80 do not have 0x11 in the lower five bits, so they take the fixed layout.
const FacilityCase Cases[] = {
    {"InvokeWithoutArgumentShowsTheOperationName", "1C 0A 91 A1 07 02 01 05 02 02 00 21",
     With(Profile11, {"             Invoke Id           : 05                       ",
                      "             Invoke              : AOC-D Currency           "})},
    {"OperationWithoutNameShowsItsValue", "1C 09 91 A1 06 02 01 05 02 01 63",
     With(Profile11, {"             Invoke Id           : 05                       ",
                      "             Invoke              : 99                       "})},
    {"InvokeWithLinkedIdInIndefiniteForm", "1C 0F 91 A1 80 02 01 05 80 02 01 02 02 01 21 00 00",
     With(Profile11, {"             Invoke Id           : 05                       ",
                      "             Linked Id           : 01  2                    ",
                      "             Invoke              : AOC-D Currency           "})},
    {"InvokeByObjectIdentifier", "1C 0E 91 A1 0B 02 01 01 06 06 04 00 82 71 01 02",
     With(Profile11, {"             Invoke Id           : 01                       ",
                      "             Invoke              : Request subaddress       "})},
    {"EctExecuteArgumentReplacesTheName", "1C 11 91 A1 0E 02 01 01 06 06 04 00 82 71 01 01 02 01 05",
     With(Profile11, {"             Invoke Id           : 01                       ",
                      "             Invoke              : 5                        "})},
    {"ArgumentDecodedByItsType", "1C 0C 91 A1 09 02 01 07 02 01 1E 0A 01 01",
     With(Profile11, {"             Invoke Id           : 07                       ",
                      "             Invoke              : Charging Request         ",
                      "             Charging case       : Charging during call     "})},
    {"ErrorRowFoundByAnInvokeOf207", "1C 0D 91 A1 0A 02 01 07 02 02 00 CF 02 01 0C",
     With(Profile11, {"             Invoke Id           : 07                       ",
                      "             Invoke              : Invalid diverted to num. "})},
    {"ReturnResultWithItsResult", "1C 0D 91 A2 0A 02 01 03 30 05 02 01 0B 31 00",
     With(Profile11, {"             Invoke Id           : 03                       ",
                      "             Return result       : Interrogation diversion  ",
                      "             Int. result list                               "})},
    {"ReturnResultWithoutResult", "1C 06 91 A2 03 02 01 03",
     With(Profile11, {"             Invoke Id           : 03                       ",
                      "             Return result                                  "})},
    {"ReturnResultIndefiniteWithoutResult", "1C 08 91 A2 80 02 01 03 00 00",
     With(Profile11, {"             Invoke Id           : 03                       ",
                      "             Return result                                  "})},
    {"ReturnErrorByName", "1C 09 91 A3 06 02 01 03 02 01 00",
     With(Profile11, {"             Invoke Id           : 03                       ",
                      "             Return error        : Not subscribed           "})},
    {"ReturnErrorWithAParameterEndsInAnError", "1C 0B 91 A3 08 02 01 03 02 01 00 05 00",
     With(Profile11, {"             Invoke Id           : 03                       ",
                      "             Return error        : Not subscribed           ",
                      "             Error decoding FAC                             ",
                      "             Hexdump FAC         : 1C 0B 91 A3 08 02 01 03  ",
                      "                                 : 02 01 00 05 00           "})},
    {"RejectWithInvokeIdAndInvokeProblem", "1C 09 91 A4 06 02 01 05 81 01 01",
     With(Profile11, {"             Invoke ID Typ       : 05                       ",
                      "             Reject invoke                                  ",
                      "             Invoke problem      : Unrecognized operation   "})},
    {"RejectWithNullInvokeIdAndReturnErrorProblem", "1C 08 91 A4 05 05 00 83 01 04",
     With(Profile11, {"                                 : Null                     ",
                      "             Reject invoke                                  ",
                      "             Return err. problem : Mistyped parameter       "})},
    {"RejectWithAnotherProblemTag", "1C 08 91 A4 05 05 00 84 01 04",
     With(Profile11, {"                                 : Null                     ",
                      "             Error decoding FAC                             ",
                      "             Hexdump FAC         : 1C 08 91 A4 05 05 00 84  ",
                      "                                 : 01 04                    "})},
    {"RejectWithNullInvokeIdAndGeneralProblem", "1C 08 91 A4 05 05 00 80 01 02",
     With(Profile11, {"                                 : Null                     ",
                      "             Reject invoke                                  ",
                      "             General problem     : Badly structured comp.   "})},
    {"TruncatedComponent", "1C 06 91 A1 07 02 01 05",
     With(Profile11, {"             Invoke Id           : 05                       ",
                      "             Error decoding FAC                             ",
                      "             Hexdump FAC         : 1C 06 91 A1 07 02 01 05  "}),
     "BDecTag: ERROR - decoded past the end of data\n"},
    {"UnknownComponentTag", "1C 06 91 A5 03 02 01 05",
     With(Profile11, {"             Error decoding FAC                             ",
                      "             Hexdump FAC         : 1C 06 91 A5 03 02 01 05  "}),
     "ERROR - unexpected tag in CHOICE\n"},
    {"ArgumentWithoutRegistryRow", "1C 0B 91 A1 08 02 01 01 02 01 03 05 00",
     With(Profile11, {"             Invoke Id           : 01                       ",
                      "             Invoke              : MCID Request             ",
                      "             Error decoding FAC                             ",
                      "             Hexdump FAC         : 1C 0B 91 A1 08 02 01 01  ",
                      "                                 : 02 01 03 05 00           "}),
     "ERROR - ANY Decode routine is NULL\n"},
    {"TwoComponents", "1C 0E 91 A1 06 02 01 01 02 01 22 A2 03 02 01 02",
     With(Profile11, {"             Invoke Id           : 01                       ",
                      "             Invoke              : AOC-D Charging unit      ",
                      "             Invoke Id           : 02                       ",
                      "             Return result                                  "})},
    {"ProfileOnly", "1C 01 91", Profile11},
    {"FixedLayoutReject", "1C 04 9F A4 00 55",
     {"3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Spare Bit(s)        : Reserved                 ",
      "   ---11111  Service discrimin.  : Reserved                 ",
      "4  10------  Class               : Context specific         ",
      "   --1-----  Form                : Constructed              ",
      "   ---00100  Tag                 : Comp. Reject             ",
      "5  0-------  Format of length    : One octet                ",
      "   -0000000  Length              : 0 octet(s)               ",
      "   Unknown:",
      "   55                                      : U             "}},
    {"FixedLayoutInvokeUserUserInfo", "1C 0F 80 A1 0B 02 01 07 02 01 01 81 01 02 82 01 01",
     {"3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Spare Bit(s)        : Reserved                 ",
      "   ---00000  Service discrimin.  : Reserved                 ",
      "4  10------  Class               : Context specific         ",
      "   --1-----  Form                : Constructed              ",
      "   ---00001  Tag                 : Comp. Invoke             ",
      "5  0-------  Format of length    : One octet                ",
      "   -0001011  Length              : 11 octet(s)              ",
      "6  00------  Class               : Universal                ",
      "   --0-----  Form                : Primitive                ",
      "   ---00010  Tag                 : Invoke identifier tag    ",
      "7  0-------  Format of length    : One octet                ",
      "   -0000001  Length              : 1 octet(s)               ",
      "   Invoke identifier:",
      "   07                                      : .             ",
      "9  00------  Class               : Universal                ",
      "   --0-----  Form                : Primitive                ",
      "   ---00010  Tag                 : Operation value tag      ",
      "10 0-------  Format of length    : One octet                ",
      "   -0000001  Length              : 1 octet(s)               ",
      "11 00000001  Operation value     : User-user info           ",
      "12 10------  Class               : Context specific         ",
      "   --0-----  Form                : Primitive                ",
      "   ---00001  Tag                 : Service tag              ",
      "13 0-------  Format of length    : One octet                ",
      "   -0000001  Length              : 1 octet(s)               ",
      "14 00000010  Service             : Service 2                ",
      "15 10------  Class               : Context specific         ",
      "   --0-----  Form                : Primitive                ",
      "   ---00010  Tag                 : Preferred tag            ",
      "0a 0-------  Format of length    : One octet                ",
      "   -0000001  Length              : 1 octet(s)               ",
      "1a 00000001  Preferred           : Service preferred        "}},
    {"FixedLayoutPrivateReturnErrorCutShort", "1C 06 80 C3 05 02 01 07 0A",
     {"3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Spare Bit(s)        : Reserved                 ",
      "   ---00000  Service discrimin.  : Reserved                 ",
      "4  11------  Class               : Private                  ",
      "   --0-----  Form                : Primitive                ",
      "   ---00011  Tag                 : Comp. Return error       ",
      "5  0-------  Format of length    : One octet                ",
      "   -0000101  Length              : 5 octet(s)               ",
      "6  00------  Class               : Universal                ",
      "   --0-----  Form                : Primitive                ",
      "   ---00010  Tag                 : Invoke identifier        ",
      "7  0-------  Format of length    : One octet                ",
      "   -0000001  Length              : 1 octet(s)               ",
      "   Invoke identifier:",
      "   07                                      : .             "}},
};

// The names have to be unique and made of letters, digits and underscores, or GoogleTest refuses
// the suite.
INSTANTIATE_TEST_SUITE_P(Cases, FacilityElements, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<FacilityCase>& info) { return std::string(info.param.name); });

// More lines than the list holds: it keeps 255, the last one counting the
// dropped ones, and the decoding goes on to its end.
TEST(FacilityElement, KeepsAt255LinesAndCountsTheRest) {
  // Each 80 00 is a tag with an empty value, so 115 of them make 230 octets.
  std::string numbers;
  for (int i = 0; i < 115; ++i) numbers += "80 00 ";
  // A length of 230 needs the long form 81 E6, so the inner part takes 3 + 230 = 233 octets. With
  // the three of 02 01 11 the outer one holds 236 and takes 239.
  const std::string result = Tlv("30", "02 01 11 " + Tlv("31", numbers));
  // The content is 3 + 239 + 2 = 244 octets, and 247 with the tag and two length octets. The
  // closing 05 00 is surplus after the result and brings on the error, so that the dump adds
  // further lines.
  const std::string component = Tlv("A2", "02 01 01 " + result + " 05 00");
  // F8 is 248: the profile octet and the 247 octets of the component. The element's own length is
  // one plain octet, unlike the long forms inside it.
  const std::string element = "1C F8 91 " + component;
  // Guards the F8 written by hand. If the sizes above change, the test stops here and not at a
  // line count that is harder to explain.
  ASSERT_EQ(Octets(element).size(), 0xF8u + 2);
  const Decoded decoded = Decode(element);
  // The three lines of octet 3 go straight to the context and do not use up the list. The list is
  // offered 2 + 230 lines, the error line and 32 dump lines, 250 octets at eight a line, which
  // makes 265.
  ASSERT_EQ(decoded.lines.size(), 3u + 255u);
  EXPECT_EQ(decoded.lines[3], "             Invoke Id           : 01                       ");
  // Index 5 is past the three lines of octet 3, the invoke id and the result line. The 230 lines
  // of the numbers fill 5 to 234, which puts the error at 235.
  EXPECT_EQ(decoded.lines[5 + 230], "             Error decoding FAC                             ");
  // 265 lines offered less the 255 the list holds gives 10.
  EXPECT_EQ(decoded.lines.back(), "             Lines dropped       : 10                       ");
}

// Every cut of every case and every octet changed: the decoder reads
// nothing outside the element (the sanitizer build stops at any read past
// it), and a failed element always ends in its hexadecimal lines.
TEST(FacilityElement, ReadsNothingOutsideCutOrChangedElements) {
  // Uses the table of the exact tests, so a new case is also cut and changed here. The expected
  // lines do not apply to such variants; the check is on the form of a failure.
  for (const FacilityCase& c : Cases) {
    testing::CapturingDecoder decoder;
    // Returns nothing because ASSERT_LT needs a void function. When it fails it leaves this lambda
    // alone, and the remaining variants still run.
    const auto decode = [&](std::span<const std::uint8_t> octets) {
      DecodeFacility(decoder.context, Element(ByteView(octets)));
      const Lines lines = decoder.Take();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // Variants that decode, or that take the fixed layout, have no error line and pass without
        // a further check.
        if (lines[i].find("Error decoding FAC") != std::string::npos) {
          ASSERT_LT(i + 1, lines.size()) << c.name;
          // The dump has at least one line, since the decoder returns before any error when octet
          // 3 is missing.
          EXPECT_NE(lines[i + 1].find("Hexdump FAC         : "), std::string::npos) << c.name;
        }
      }
    };
    ::testing::internal::CaptureStderr();
    // Standard error is captured around both runs to keep the messages of the broken variants out
    // of the test log; the text is dropped.
    testing::DecodeEveryCut(Octets(c.element), decode);
    // Changing octets in place reaches what a cut cannot: other tags and lengths in the middle of
    // an element of full size.
    testing::DecodeEveryChangedOctet(Octets(c.element), decode);
    ::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
}  // namespace dchmon
