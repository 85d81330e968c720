/*
 * Table-driven tests of the 1TR6 element decoders. Each row of the case table pairs a decoder with
 * an element in hex and the exact lines expected for it. The same rows feed two tests: one decodes
 * the whole element and compares the captured lines, the other decodes its shortened forms and
 * compares nothing, so it is a crash or a sanitizer stop that fails it. Both use a capturing
 * context and hand the decoder an Element over the octets, so a new row is covered by both without
 * further code.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"
#include "tr6_elements.h"

namespace dchmon {
namespace {

using testing::CapturingDecoder;
using testing::Octets;
using Lines = std::vector<std::string>;

// An element from its identifier on, and the lines its decoder prints after
// the element's header lines.
struct ElementCase {
  // Becomes the last part of the test name, so it has to be unique in the table and limited to
  // letters, digits and underscores, or GoogleTest refuses the suite.
  const char* name;
  // Called directly, not found through the identifier: 0x08 is the cause in some rows and the
  // transmit attributes in others, so the hex does not pick the decoder.
  ElementDecoder decoder;
  // Hex text with the identifier first and the length second, so 08 01 BB has one content octet.
  // It is at offset 2 and printed as octet 3, since the printed numbers count from 1. The length
  // has to be adjusted by hand when octets are added to a row.
  const char* element;
  // Compared character by character, trailing blanks included. Dashes stand for bits outside the
  // field, so -0111011 is the lower seven bits of BB, 0x3B, User busy. Named values are padded to
  // 25 columns and cut there, while the databits and stopbits lines have no padding.
  Lines expected;
};

// Found by GoogleTest through argument-dependent lookup, so it has to stay in the namespace of
// ElementCase. Without it a failing test would show the parameter as raw bytes.
void PrintTo(const ElementCase& c, std::ostream* out) { *out << c.name; }

// The leading colons are needed: inside dchmon a plain testing finds the project's own namespace
// with CapturingDecoder and Octets.
class Tr6Elements : public ::testing::TestWithParam<ElementCase> {};

TEST_P(Tr6Elements, PrintTheirFields) {
  CapturingDecoder decoder;
  // Kept in a named vector so that the octets are still there while the decoder reads them through
  // the view.
  const std::vector<std::uint8_t> octets = Octets(GetParam().element);
  GetParam().decoder(decoder.context, Element(ByteView(octets)));
  // Comparing the whole vector also catches surplus lines and a wrong order. The hex is added
  // because the parameter itself prints as its name alone.
  EXPECT_EQ(decoder.Take(), GetParam().expected) << GetParam().element;
}

// Every cut of the element, as a message that ends early would leave it.
TEST_P(Tr6Elements, ReadNothingOutsideAnyCut) {
  CapturingDecoder decoder;
  // A cut leaves the length octet as it was, so the decoder meets a length that promises more
  // content than is there, or no length octet at all.
  testing::DecodeEveryCut(Octets(GetParam().element), [&](std::span<const std::uint8_t> cut) {
    GetParam().decoder(decoder.context, Element(ByteView(cut)));
  });
}

// Some rows guard a choice in a decoder. A cause code without a row, 0x2F in AF, gives Unknown. B2
// in a channel element of length 2 gets no selection line. For data service 0x07 the top bits of
// the next octet choose the layout: A5 is 101 0 0101, synchronous at rate 5, 9.6 kbit/s, while D3
// is 11 0 1 0 011, asynchronous with 8 databits, 2 stopbits and rate 3, 2.4 kbit/s. Facility
// select leaves 03 05 unprinted, where the facilities element prints two barring lines for them.
const ElementCase Tr6Cases[] = {
    {"Tr6CauseUserBusy", Decode1tr6Cause, "08 01 BB",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -0111011  Cause               : User busy                "}},
    {"Tr6CauseWithLocation", Decode1tr6Cause, "08 02 BB C5",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -0111011  Cause               : User busy                ",
      "4  1-------  Extension bit       : Not continued            ",
      "   -10-----  Coding standard     : National Standard        ",
      "   ---0----  Spare Bit(s)        : Reserved                 ",
      "   ----0101  Location            : Private network          "}},
    {"Tr6CauseNotListed", Decode1tr6Cause, "08 01 AF",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -0101111  Cause               : Unknown                  "}},
    {"Tr6ChannelB1Exclusive", Decode1tr6ChannelId, "18 01 89",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -000----  Spare Bit(s)        : Reserved                 ",
      "   ----1---  P/E                 : Exclusive                ",
      "   -----0--  Spare Bit(s)        : Reserved                 ",
      "   ------01  Channel selection   : B1                       "}},
    {"Tr6ChannelByNumber", Decode1tr6ChannelId, "18 03 81 C3 05",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -000----  Spare Bit(s)        : Reserved                 ",
      "   ----0---  P/E                 : Preferred                ",
      "   -----0--  Spare Bit(s)        : Reserved                 ",
      "   ------01  Channel selection   : See channel number       ",
      "4  11000011  Constant octet 4    : c3                       ",
      "5  00000101  Channel number      : 5                        "}},
    {"Tr6ChannelB2WithOtherLengthHasNoSelection", Decode1tr6ChannelId, "18 02 82 00",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -000----  Spare Bit(s)        : Reserved                 ",
      "   ----0---  P/E                 : Preferred                ",
      "   -----0--  Spare Bit(s)        : Reserved                 "}},
    {"Tr6ServiceDataSynchronous", Decode1tr6Service, "01 02 07 A5",
     {
      "3  00000111  Service             : Datenuebertrag. 64 kbit/s",
      "4  101-----  Additional info     : Synchron, Bitratenadapt  ",
      "   ---0----  User info L1 prot   : V.110, X.30 (ECMA 102)   ",
      "   ----0101  User rate           : 9.6 kbit/s               "}},
    {"Tr6ServiceDataAsynchronous", Decode1tr6Service, "01 02 07 D3",
     {
      "3  00000111  Service             : Datenuebertrag. 64 kbit/s",
      "4  11------  Additional info     : Asynchron, Bitratenadapt ",
      "   --0-----  Number of databits  : 8",
      "   ---1----  Number of stopbits  : 2",
      "   ----0---  Parity              : No                       ",
      "   -----011  User rate           : 2.4 kbit/s               "}},
    {"Tr6ServiceDataPrivate", Decode1tr6Service, "01 02 07 92",
     {
      "3  00000111  Service             : Datenuebertrag. 64 kbit/s",
      "4  10010010  Additional info     : uv1-linnet               "}},
    {"Tr6ServiceDataPlain", Decode1tr6Service, "01 02 07 00",
     {
      "3  00000111  Service             : Datenuebertrag. 64 kbit/s",
      "4  00000000  Additional info     : Datenuebertrag. 64 kbit/s"}},
    {"Tr6ServiceTelephonyAnalogue", Decode1tr6Service, "01 02 01 02",
     {
      "3  00000001  Service             : Fernsprechen             ",
      "4  00000010  Additional info     : Fernsprechen analog      "}},
    {"Tr6ServiceWithoutTable", Decode1tr6Service, "01 03 04 00 77",
     {
      "3  00000100  Service             : Telefax Gruppe 4         ",
      "4  00000000  Additional info     : Unknown                  "}},
    {"Tr6ServiceWithRest", Decode1tr6Service, "01 06 10 03 77 66 55 44",
     {
      "3  00010000  Service             : Bildtelefon              ",
      "4  00000011  Additional info     : Bild                     ",
      "   Unknown:",
      "   66 55 44                                : fUD           "}},
    {"Tr6FacilitiesBarring", Decode1tr6Facilities, "20 06 00 01 01 00 03 05",
     {
      "3  00000000  Reserved            : Default                  ",
      "4  00000001  Facility code       : Sperre                   ",
      "5  00000001  Service             : Fernsprechen             ",
      "6  00000000  Additional info     : Unknown                  ",
      "   00000011  Art der Speere      : Speere abgehende Fernverb",
      "   00000101  Art der Speere      : Speere abgehende Interkon"}},
    {"Tr6FacilitiesDiversion", Decode1tr6Facilities, "20 07 00 02 01 01 37 38 39",
     {
      "3  00000000  Reserved            : Default                  ",
      "4  00000010  Facility code       : Anrufweiterschaltung I   ",
      "5  00000001  Service             : Fernsprechen             ",
      "6  00000001  Additional info     : ISDN-Fernsprechen 3,1kHz ",
      "7  00110111  Adresse Umlenkziel  : 789                      "}},
    {"Tr6FacilitiesTakeOverBChannel", Decode1tr6Facilities, "20 05 00 0F 07 91 02",
     {
      "3  00000000  Reserved            : Default                  ",
      "4  00001111  Facility code       : B-Kanal uebernehmen      ",
      "5  00000111  Service             : Datenuebertrag. 64 kbit/s",
      "6  10010001  Additional info     : uv1-ravelo               ",
      "7  00000010  Uebernehmen B-Kanal : B2                       "}},
    {"Tr6FacilitiesTwoSidedServiceChange", Decode1tr6Facilities, "20 06 00 13 00 00 31 32",
     {
      "3  00000000  Reserved            : Default                  ",
      "4  00010011  Facility code       : Zweiseitiger Dienstwechs ",
      "5  00000000  Service             : Alle Dienste             ",
      "6  00000000  Additional info     : Alle Dienste             ",
      "7  00110001  EAZ init. Seite     : 1                        ",
      "8  00110010  EAZ abgehende Seite : 2                        "}},
    {"Tr6FacilitiesServiceChange", Decode1tr6Facilities, "20 05 01 12 02 02 35",
     {
      "3  00000001  Reserved            : Unknown                  ",
      "4  00010010  Facility code       : Einseit. Dienst/TE-Wechs ",
      "5  00000010  Service             : a/b - Dienste            ",
      "6  00000010  Additional info     : Fax Gruppe 3             ",
      "7  00110101  EAZ                 : 5                        "}},
    {"Tr6FacilitiesClosedUserGroup", Decode1tr6Facilities, "20 06 00 15 01 01 31 32",
     {
      "3  00000000  Reserved            : Default                  ",
      "4  00010101  Facility code       : Geschlossene Benutzergru ",
      "5  00000001  Service             : Fernsprechen             ",
      "6  00000001  Additional info     : ISDN-Fernsprechen 3,1kHz ",
      "7  00110001  GBG Index           : 12                       "}},
    {"Tr6FacilitiesWithoutParameters", Decode1tr6Facilities, "20 03 00 0E 01",
     {
      "3  00000000  Reserved            : Default                  ",
      "4  00001110  Facility code       : Konferenz                ",
      "5  00000001  Service             : Fernsprechen             "}},
    {"Tr6FacilitySelectCallsNoParameterDecoder", Decode1tr6FacilitySelect, "05 04 01 01 03 05",
     {
      "3  00000001  Facility code       : Sperre                   ",
      "4  00000001  Service             : Fernsprechen             "}},
    {"Tr6FacilityStatus", Decode1tr6FacilityStatus, "06 02 16 17",
     {
      "3  00010110  Aktives DM          : Gebuehrenanzeige         ",
      "4  00010111  Aktives DM          : Rufnummer Identifizierung"}},
    {"Tr6CalledPartyStatus", Decode1tr6CalledStatus, "07 01 02",
     {
      "3  00000010  Status              : Teilnehmer wird gerufen  "}},
    {"Tr6TransmitAttributesRequest", Decode1tr6TransmitAttributes, "08 01 81",
     {
      "3  1-------  Flag                : Request                  ",
      "   -0000001  Attributes          : Eine Satellitenverb      "}},
    {"Tr6TransmitAttributesNotListed", Decode1tr6TransmitAttributes, "08 01 07",
     {
      "3  0-------  Flag                : Indication               ",
      "   -0000111  Attributes          : ?\?? Satellitenverb       "}},
    {"Tr6Charging", Decode1tr6Charging, "02 04 01 31 32 33",
     {
      "3  00000001  GEA                 : Summe Gebuehreninfo      ",
      "4  00110001  Anzahl              : 123                      "}},
    {"Tr6Date", Decode1tr6Date, "03 0E 32 34 2E 31 32 2E 39 38 2D 31 34 3A 33 30",
     {
      "3  00110010  Date and time       : 24.12.98-14:30           "}},
    {"Tr6UserUser", Decode1tr6UserUser, "7E 02 41 42",
     {
      "3  01000001  User information    : (any pattern allowed)    ",
      "4  01000010  User information    : (any pattern allowed)    "}},

};

// The row's name replaces GoogleTest's running index, so a single row can be picked with the test
// filter and keeps its name when rows are inserted above it.
INSTANTIATE_TEST_SUITE_P(Tr6, Tr6Elements, ::testing::ValuesIn(Tr6Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dchmon
