/*
 * Runs the element decoders on short hex strings and compares the printed lines with the expected
 * text. One table drives two tests: the first decodes each row whole and checks the output
 * exactly, the second decodes shortened copies of the same row and checks no text. The decoders
 * are called directly with a capturing context, so a row depends on neither dispatch by identifier
 * nor the header lines. A change to a label, mask, code table or column width shows up here as a
 * text difference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"
#include "q931_elements.h"

namespace dchmon {
namespace {

using testing::CapturingDecoder;
using testing::Octets;
using Lines = std::vector<std::string>;

// An element from its identifier on, and the lines its decoder prints after
// the element's header lines.
struct ElementCase {
  // Becomes part of the test's name, so it must be unique in the table and hold just letters,
  // digits and underscores, or GoogleTest rejects it when the tests are registered.
  const char* name;
  // Takes a function called with a context and an element, which the plain decoders are.
  // DecodeHighLayerCompatLines does not fit, since it wants a FieldLines and labels; it is reached
  // through DecodeHighLayerCompat.
  ElementDecoder decoder;
  // Hex octets separated by blanks: identifier, length, then contents. The length has to agree
  // with the octets that follow, because the decoders stop by it: 08 01 80 prints the location
  // octet and ends, while 08 02 80 90 goes on to the cause. The decoders start at offset 2 and do
  // not look at the identifier, so a wrong one would not fail a row.
  const char* element;
  // Compared with blanks included. A field line has the octet number in three columns, eight bit
  // places with a dash for each bit outside the mask, the label in twenty columns and the text in
  // twenty-five. Labels are cut after 19 characters, as in Presentation indica, and texts after
  // 25, as in Not available for assignm. An extension line for octet number 0x13 starts with 3a
  // and one for 0x23 with 3b.
  Lines expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ElementCase. Without it a failing case would be shown as the raw bytes of the struct, pointers
// included.
void PrintTo(const ElementCase& c, std::ostream* out) { *out << c.name; }

// Holds no state of its own; it ties the row type to both tests and to the instantiation below,
// which must name this same class.
class Q931Elements : public ::testing::TestWithParam<ElementCase> {};

// Runs once for each row, with GetParam returning that row.
TEST_P(Q931Elements, PrintTheirFields) {
  // A new capture for each row, so lines of one element cannot turn up in the result of another.
  CapturingDecoder decoder;
  // The octets get a named local that outlives the decoder call, so the view built on them stays
  // valid whether or not it copies them.
  const std::vector<std::uint8_t> octets = Octets(GetParam().element);
  // The temporary Element lives until the end of this statement. That is long enough for a decoder
  // that keeps a reference to it while it runs, as OctetWalk does in DecodeChannelId.
  GetParam().decoder(decoder.context, Element(ByteView(octets)));
  // The whole vectors are compared, so a missing, extra or reordered line fails as well as a wrong
  // one. The hex string is added to the failure message so that the input can be traced by hand.
  EXPECT_EQ(decoder.Take(), GetParam().expected) << GetParam().element;
}

// Every cut of the element, as a message that ends early would leave it.
TEST_P(Q931Elements, ReadNothingOutsideAnyCut) {
  // One capture serves all cuts of a row. Its lines are not taken or compared, since the table has
  // no expected text for a shortened element.
  CapturingDecoder decoder;
  // A cut can leave the length octet promising more than is there. For 08 02 80 90 without its
  // last octet, the length still says 2, so DecodeCause passes its length test and must rely on
  // the empty result for the cause octet to stop.
  testing::DecodeEveryCut(Octets(GetParam().element), [&](std::span<const std::uint8_t> cut) {
    // There is no assertion on the output: the call has to return without touching an octet
    // outside the cut. A decoder that dereferences an octet without testing it first may fail here
    // while it passes the test above.
    GetParam().decoder(decoder.context, Element(ByteView(cut)));
  });
}

// Each row yields both tests, so a new branch needs a row that reaches it. Rows for one decoder
// differ in the bit that picks the path: 70 04 81 goes from octet 3 to the digits, 6C 05 01 81
// adds 3a, and 74 06 01 01 8F adds 3b. Others pin the fallback, such as 14 01 3F for a state that
// is not listed. In dump lines the text column shows 00 as a dot and drops the top bit, so AA BB
// CC appears as 2A 3B 4C, the characters *;L.
const ElementCase Q931Cases[] = {
    {"CalledPartyNumber", DecodePartyNumber, "70 04 81 31 32 33",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -000----  Type of number      : Unknown                  ",
      "   ----0001  Numbering plan      : ISDN numbering plan E.164",
      "4  00110001  Number digits       : 123                      "}},
    {"CallingPartyNumberWithPresentation", DecodePartyNumber, "6C 05 01 81 31 32 33",
     {
      "3  0-------  Extension bit       : continued                ",
      "   -000----  Type of number      : Unknown                  ",
      "   ----0001  Numbering plan      : ISDN numbering plan E.164",
      "3a 1-------  Extension bit       : Not continued            ",
      "   -00-----  Presentation indica : Presentation allowed     ",
      "   ---000--  Spare Bit(s)        : Reserved                 ",
      "   ------01  Screening indicator : Number verified/passed   ",
      "4  00110001  Number digits       : 123                      "}},
    {"RedirectingNumberWithReason", DecodePartyNumber, "74 06 01 01 8F 31 32 33",
     {
      "3  0-------  Extension bit       : continued                ",
      "   -000----  Type of number      : Unknown                  ",
      "   ----0001  Numbering plan      : ISDN numbering plan E.164",
      "3a 0-------  Extension bit       : continued                ",
      "   -00-----  Presentation indica : Presentation allowed     ",
      "   ---000--  Spare Bit(s)        : Reserved                 ",
      "   ------01  Screening indicator : Number verified/passed   ",
      "3b 1-------  Extension bit       : Not continued            ",
      "   -000----  Spare Bit(s)        : Reserved                 ",
      "   ----1111  Reason              : Uncond. or system. redir ",
      "4  00110001  Number digits       : 123                      "}},
    {"SubscriberNumberOfAPrivatePlan", DecodePartyNumber, "70 02 C9 35",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -100----  Type of number      : Subscriber number        ",
      "   ----1001  Numbering plan      : Private numbering plan   ",
      "4  00110101  Number digits       : 5                        "}},
    {"NumberOfOneOctetHasNoDigits", DecodePartyNumber, "70 01 A8",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -010----  Type of number      : National number          ",
      "   ----1000  Numbering plan      : National numbering plan  "}},
    {"Subaddress", DecodeSubaddress, "71 04 A0 50 31 32",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -010----  Type of subaddress  : User specified           ",
      "   ----0---  Odd/even indicator  : Even                     ",
      "   -----000  Spare Bit(s)        : Reserved                 ",
      "4  01010000  Subaddress          : P12                      "}},
    {"CallIdentity", DecodeCallIdentity, "10 02 41 42",
     {
      "3  01000001  Call identity       : (any pattern allowed)    ",
      "4  01000010  Call identity       : (any pattern allowed)    "}},
    {"CauseNormalCallClearing", DecodeCause, "08 02 80 90",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----0000  Location            : User                     ",
      "4  1-------  Extension bit       : Not continued            ",
      "   -001----  Class               : Normal event             ",
      "   ----0000  Cause               : Normal call clearing     "}},
    {"CauseWithDiagnostic", DecodeCause, "08 03 80 90 41",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----0000  Location            : User                     ",
      "4  1-------  Extension bit       : Not continued            ",
      "   -001----  Class               : Normal event             ",
      "   ----0000  Cause               : Normal call clearing     ",
      "5  01000001  Diagnostic          : Diagnostic value 41      "}},
    {"CauseValueNotListed", DecodeCause, "08 02 82 8D",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----0010  Location            : Public network local     ",
      "4  1-------  Extension bit       : Not continued            ",
      "   -000----  Class               : Normal event             ",
      "   ----1101  Cause               : Reserved                 "}},
    {"CauseWithRecommendation", DecodeCause, "08 04 02 80 A2 10",
     {
      "3  0-------  Extension bit       : continued                ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----0010  Location            : Public network local     ",
      "3a 1-------  Extension bit       : Not continued            ",
      "   -0000000  Recommendation      : Q.931                    ",
      "4  1-------  Extension bit       : Not continued            ",
      "   -010----  Class               : Resources unavailable    ",
      "   ----0010  Cause               : No channel available     ",
      "5  00010000  Diagnostic          : Diagnostic value 10      "}},
    {"CauseOfOneOctet", DecodeCause, "08 01 80",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----0000  Location            : User                     "}},
    {"ChannelB1ExclusiveOnABasicInterface", DecodeChannelId, "18 01 89",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -0------  Interface ident     : Implicitly               ",
      "   --0-----  Interface type      : Basic                    ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----1---  P/E                 : Exclusive                ",
      "   -----0--  D-channel           : No                       ",
      "   ------01  Channel selection   : B1                       "}},
    {"ChannelByNumberOnAnotherInterface", DecodeChannelId, "18 03 A9 83 81",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -0------  Interface ident     : Implicitly               ",
      "   --1-----  Interface type      : Other                    ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----1---  P/E                 : Exclusive                ",
      "   -----0--  D-channel           : No                       ",
      "   ------01  Channel selection   : In following octets      ",
      "3b 1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT standard           ",
      "   ---0----  Channel indicated   : By number                ",
      "   ----0011  Channel type        : B-channel units          ",
      "3c 1-------  Extension bit       : Not continued            ",
      "   -0000001  Channel/slot number : 1                        "}},
    {"ChannelWithExplicitInterface", DecodeChannelId, "18 04 E9 01 81 93",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -1------  Interface ident     : Explicitly               ",
      "   --1-----  Interface type      : Other                    ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----1---  P/E                 : Exclusive                ",
      "   -----0--  D-channel           : No                       ",
      "   ------01  Channel selection   : In following octets      ",
      "4  0-------  Extension bit       : continued                ",
      "   -0000001  Interface ident     : (any pattern allowed)    ",
      "5  1-------  Extension bit       : Not continued            ",
      "   -0000001  Interface ident     : (any pattern allowed)    ",
      "3b 1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT standard           ",
      "   ---1----  Channel indicated   : By slot map              ",
      "   ----0011  Channel type        : B-channel units          "}},
    {"ChannelBySlotMap", DecodeChannelId, "18 04 A9 93 80 55",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -0------  Interface ident     : Implicitly               ",
      "   --1-----  Interface type      : Other                    ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----1---  P/E                 : Exclusive                ",
      "   -----0--  D-channel           : No                       ",
      "   ------01  Channel selection   : In following octets      ",
      "3b 1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT standard           ",
      "   ---1----  Channel indicated   : By slot map              ",
      "   ----0011  Channel type        : B-channel units          ",
      "3c 1-------  Extension bit       : Not continued            ",
      "   -0000000  Slot map            :                          "}},
    {"NetworkFacilitiesDefault", DecodeNetworkFacilities, "20 02 00 55",
     {
      "3  00000000  Default             :                          ",
      "4  01010101  Network specific fa : (any pattern allowed)    "}},
    {"NetworkFacilitiesWithNetworkIdentification", DecodeNetworkFacilities, "20 05 03 A1 32 36 99",
     {
      "3  00000011  Length network id   : 3 octet(s)               ",
      "3a 1-------  Extension bit       : Not continued            ",
      "   -010----  Type of network id  : National network id      ",
      "   ----0001  Network ident plan  : Carrier ident code       ",
      "3  00110010  Network ident       : 26                       ",
      "4  10011001  Network specific fa : (any pattern allowed)    "}},
    {"UserUserIa5", DecodeUserUser, "7E 04 04 41 42 43",
     {
      "3  00000100  Protocol discrimina : IA5 characters           ",
      "   User information:",
      "   41 42 43                                : ABC           "}},
    {"UserUserNationalUse", DecodeUserUser, "7E 01 45",
     {
      "3  01000101  Protocol discrimina : National use             ",
      "   User information:"}},
    {"UserUserReservedForEtsi", DecodeUserUser, "7E 02 4A 00",
     {
      "3  01001010  Protocol discrimina : Reserved for ETSI use    ",
      "   User information:",
      "   00                                      : .             "}},
    {"UserUserReservedForX25", DecodeUserUser, "7E 02 20 00",
     {
      "3  00100000  Protocol discrimina : Reserved for layer 3 X.25",
      "   User information:",
      "   00                                      : .             "}},
    {"UserUserReservedCode", DecodeUserUser, "7E 02 FF 00",
     {
      "3  11111111  Protocol discrimina : Reserved                 ",
      "   User information:",
      "   00                                      : .             "}},
    {"CallStateNotListed", DecodeCallState, "14 01 3F",
     {
      "3  00------  Coding standard     : CCITT                    ",
      "   --111111  Call state value    : Reserved                 "}},
    {"CallStateActive", DecodeCallState, "14 01 8A",
     {
      "3  10------  Coding standard     : National Standard        ",
      "   --001010  Call state value    : Active                   "}},
    {"SignalAlertingPattern", DecodeSignal, "34 01 41",
     {
      "3  01000001  Signal              : Alerting on - pattern 1  "}},
    {"SignalNotListed", DecodeSignal, "34 01 10",
     {
      "3  00010000  Signal              : Reserved                 "}},
    {"SignalTonesOff", DecodeSignal, "34 01 3F",
     {
      "3  00111111  Signal              : Tones off                "}},
    {"DateAndTime", DecodeDateTime, "29 05 62 0C 18 0E 1E",
     {
      "3  01100010  Date and time       : 24.12.98-14:30           "}},
    {"DateAndTimeWithOctetsBeyondTheSeconds", DecodeDateTime, "29 09 62 0C 18 0E 1E 00 AA BB CC",
     {
      "3  01100010  Date and time       : 24.12.98-14:30           ",
      "   Unknown:",
      "   AA BB CC                                : *;L           "}},
    {"ProgressInBandInformation", DecodeProgress, "1E 02 82 88",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----0010  Location            : Public network local     ",
      "4  1-------  Extension bit       : Not continued            ",
      "   -0001000  Progress descript   : In-band information      "}},
    {"RestartAllInterfaces", DecodeRestart, "79 01 87",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -0000---  Spare Bit(s)        : Reserved                 ",
      "   -----111  Class               : All interfaces           "}},
    {"NotificationUserResumed", DecodeNotification, "27 01 81",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -0000001  Notification descr  : User resumed             "}},
    {"HighLayerCompatibilityTelephony", DecodeHighLayerCompat, "7D 02 91 81",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---100--  Interpretation      : First hlc id used        ",
      "   ------01  Presentation method : High layer prot. profile ",
      "4  1-------  Extension bit       : Not continued            ",
      "   -0000001  HLC Identification  : Telephony                "}},
    {"HighLayerCompatibilityExtended", DecodeHighLayerCompat, "7D 03 91 5E DF",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---100--  Interpretation      : First hlc id used        ",
      "   ------01  Presentation method : High layer prot. profile ",
      "4  0-------  Extension bit       : continued                ",
      "   -1011110  HLC Identification  : Maintenance              ",
      "4a 1-------  Extension bit       : Not continued            ",
      "   -1011111  Extended HLC Ident  : Not available for assignm"}},
    {"TransitNetworkSelection", DecodeTransitNetwork, "78 03 A1 31 32",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -010----  Type of network id  : National network id      ",
      "   ----0001  Network ident plan  : Carrier identification   ",
      "4  00110001  Network ident       : 12                       "}},
};

// The lambda replaces GoogleTest's running index with the row's name, giving names such as
// Q931/Q931Elements.PrintTheirFields/CauseOfOneOctet. A filter on such a name therefore keeps
// working when rows are added or moved. Without this instantiation neither test would run for any
// row.
INSTANTIATE_TEST_SUITE_P(Q931, Q931Elements, ::testing::ValuesIn(Q931Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dchmon
