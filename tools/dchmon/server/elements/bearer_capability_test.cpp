/*
 * Checks the decoder by comparing literal octets with the exact lines they print. Each ElementCase
 * pairs a hex string with its expected output and runs through two parameterised tests: one
 * compares the captured lines as a whole, the other feeds cuts of the same element to the decoder
 * and expects nothing of the lines. CapturingDecoder supplies the context that the decoder writes
 * to and hands the lines back through Take. A new row in BearerCases is therefore enough to have
 * both checks run on it, under the name the row gives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_testsupport/decoder_test_support.h"
#include "bearer_capability.h"

namespace dchmon {
namespace {

using testing::CapturingDecoder;
using testing::Octets;
using Lines = std::vector<std::string>;

// An element from its identifier on, and the lines its decoder prints after
// the element's header lines.
struct ElementCase {
  // Becomes the last part of the test name, so it must be unique among the rows and hold only
  // letters, digits and underscores; GoogleTest rejects other names. PrintTo shows it as well when
  // a case fails.
  const char* name;
  // Called with the context and the element. The rows here all hold DecodeBearerCapability, even
  // those for low layer compatibility: which of the two elements is decoded follows from the first
  // octet of the hex string, 04 or 7C, and not from this pointer.
  ElementDecoder decoder;
  // Hex octets with the identifier first, then the length, then octet 3 onward. In "04 03 80 90
  // A3" the 03 counts the three octets behind it; 80 is octet 3 with Speech, 90 is octet 4 with 64
  // kbit/s, and A3 opens layer 1 with G.711 A-law. When a row gains or loses an octet, its length
  // must change with it.
  const char* element;
  // Compared character by character, so the padding at the end of each line counts. A line holds
  // the octet number, the eight bit positions with a dash for bits outside the field, the label
  // and the text. The label column is 19 characters wide, which is why "Value of k parameter" is
  // expected without its final r. An octet number stands only on the extension bit line of its
  // octet; the field lines below it start with blanks.
  Lines expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ElementCase. Without it, a failure report would describe the parameter by its raw bytes, as
// the struct has no stream operator.
void PrintTo(const ElementCase& c, std::ostream* out) { *out << c.name; }

// Empty because the cases share no state: GoogleTest builds a new fixture object for each test,
// and each test body makes its own CapturingDecoder. The class serves to tie the TEST_P bodies to
// the list of cases given at the end.
class BearerElements : public ::testing::TestWithParam<ElementCase> {};

// Runs one whole element through its decoder and checks everything it printed. Since the complete
// list is compared, a line too many fails as surely as a missing or altered one. This is what lets
// the case "04 04 88 90 E2 55" show that the 55 behind octet 7 leaves no trace: its expected lines
// simply end with layer 3.
TEST_P(BearerElements, PrintTheirFields) {
  CapturingDecoder decoder;
  // Kept in a named vector so that the octets stay alive for the whole decoder call. A view built
  // straight on the returned temporary would be usable only within its own statement.
  const std::vector<std::uint8_t> octets = Octets(GetParam().element);
  // The Element is a temporary that ends with this statement, so the comparison below can rely
  // only on what the context has captured. For "7C 04 00 C0 90 A3" the call prints octet 3a from
  // C0, because 7C marks a low layer compatibility and 00 leaves the extension bit clear. In "04
  // 03 00 90 A3" the same 00 is followed directly by octet 4.
  GetParam().decoder(decoder.context, Element(ByteView(octets)));
  // Expected lines exclude the header lines of the element, since the decoder is called directly
  // here. The hex string is added to the failure message so that the octets can be traced by hand
  // next to the differing lines.
  EXPECT_EQ(decoder.Take(), GetParam().expected) << GetParam().element;
}

// Every cut of the element, as a message that ends early would leave it.
TEST_P(BearerElements, ReadNothingOutsideAnyCut) {
  // One capturing decoder serves all cuts of a case. Its lines are neither taken nor compared, so
  // output may pile up across the cuts without affecting the result.
  CapturingDecoder decoder;
  // A cut can end where an octet still announces another. If "7C 07 88 90 C6 67 40 0A 82" stops
  // after 67, octet 7 is marked continued but 7a is gone, and the decoder has to stop there. It
  // can also fall between octets 3 and 4, before any layer group, or leave a length octet that
  // counts more octets than are present. The cases with long chains of lettered octets therefore
  // exercise the most stopping points.
  testing::DecodeEveryCut(Octets(GetParam().element), [&](std::span<const std::uint8_t> cut) {
    // Builds a new Element on each cut, so the decoder sees the shortened octets as its entire
    // input and starts again from octet 3. The lambda uses the context by reference and must be
    // called before the test body ends.
    GetParam().decoder(decoder.context, Element(ByteView(cut)));
  });
}

// Several rows work as pairs that differ in one respect. CC behind 88 90 is Reserved under 04 and
// LAN logical link control under 7C. Octet 5 as 21, 28 and 3F takes octet 5b through its V.110,
// V.120 and unknown forms. C0 and 50 as octet 4 give the two packet-mode rate texts. In "04 05 88
// 90 00 55 66" the 00 opens no layer, so all three octets appear under Unknown, with a dot for the
// unprintable one. When changing a branch of the decoder, look here for the row that covers its
// other side.
const ElementCase BearerCases[] = {
    {"BearerCapabilitySpeechALaw", DecodeBearerCapability, "04 03 80 90 A3",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---00000  Info transfer capab : Speech                   ",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "5  1-------  Extension bit       : Not continued            ",
      "   -01-----  Layer 1 ident       :                          ",
      "   ---00011  User info layer 1   : Recommend. G.711 A-law   "}},
    {"LowLayerCompatibilityShowsOctet3a", DecodeBearerCapability, "7C 04 00 C0 90 A3",
     {
      "3  0-------  Extension bit       : continued                ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---00000  Info transfer capab : Speech                   ",
      "3a 1-------  Extension bit       : Not continued            ",
      "   -1------  Negotiation indic   : Out-band negot possible  ",
      "   --000000  Spare Bit(s)        : Reserved                 ",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "5  1-------  Extension bit       : Not continued            ",
      "   -01-----  Layer 1 ident       :                          ",
      "   ---00011  User info layer 1   : Recommend. G.711 A-law   "}},
    {"BearerCapabilityHasNoOctet3a", DecodeBearerCapability, "04 03 00 90 A3",
     {
      "3  0-------  Extension bit       : continued                ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---00000  Info transfer capab : Speech                   ",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "5  1-------  Extension bit       : Not continued            ",
      "   -01-----  Layer 1 ident       :                          ",
      "   ---00011  User info layer 1   : Recommend. G.711 A-law   "}},
    {"RateAdaptionByV110", DecodeBearerCapability, "04 05 88 90 21 01 9E",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "5  0-------  Extension bit       : continued                ",
      "   -01-----  Layer 1 ident       :                          ",
      "   ---00001  User info layer 1   : CCITT rate adapt.V110/X30",
      "5a 0-------  Extension bit       : continued                ",
      "   -0------  Synchr./asynchr     : Synchronous              ",
      "   --0-----  Negotiation         : In-band negot. Not poss  ",
      "   ---00001  User rate           : 0.6 kbit/s               ",
      "5b 1-------  Extension bit       : Not continued            ",
      "   -00-----  Intermediate rate   : Not used                 ",
      "   ---1----  NIC on Tx           : Data required NIC        ",
      "   ----1---  NIC on Rx           : Data + NIC accepted      ",
      "   -----1--  Flow control on Tx  : requiered                ",
      "   ------1-  Flow control on Rx  : accepted                 ",
      "   -------0  Spare Bit(s)        : Reserved                 "}},
    {"RateAdaptionByV120WithOctets5cAnd5d", DecodeBearerCapability, "04 07 88 90 28 41 1A 3B CC",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "5  0-------  Extension bit       : continued                ",
      "   -01-----  Layer 1 ident       :                          ",
      "   ---01000  User info layer 1   : CCITT rate adapt. V.120  ",
      "5a 0-------  Extension bit       : continued                ",
      "   -1------  Synchr./asynchr     : Asynchronous             ",
      "   --0-----  Negotiation         : In-band negot. Not poss  ",
      "   ---00001  User rate           : 0.6 kbit/s               ",
      "5b 0-------  Extension bit       : continued                ",
      "   -0------  Rate adaption hdr   : Not included             ",
      "   --0-----  Multiple frame est. : Not supported            ",
      "   ---1----  Mode of operation   : Protocol sensitive       ",
      "   ----1---  LLI negotatiation   : Full protocol negot      ",
      "   -----0--  Message originator  : Default assignee         ",
      "   ------1-  In-/out-band negot  : In-band (log.link zero)  ",
      "   -------0  Spare Bit(s)        : Reserved                 ",
      "5c 0-------  Extension bit       : continued                ",
      "   -01-----  Number of stopbits  : 1                        ",
      "   ---11---  Number of databits  : 8                        ",
      "   -----011  Parity information  : None                     ",
      "5d 1-------  Extension bit       : Not continued            ",
      "   -1------  Duplex mode         : Full duplex              ",
      "   --001100  Modem type          : V.32                     "}},
    {"UnlistedLayer1ProtocolAndModemType", DecodeBearerCapability, "04 07 88 90 3F 6D 00 46 11",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "5  0-------  Extension bit       : continued                ",
      "   -01-----  Layer 1 ident       :                          ",
      "   ---11111  User info layer 1   : Reserved                 ",
      "5a 0-------  Extension bit       : continued                ",
      "   -1------  Synchr./asynchr     : Asynchronous             ",
      "   --1-----  Negotiation         : In-band negot. poss      ",
      "   ---01101  User rate           : 38.4 kbit/s              ",
      "5b 0-------  Extension bit       : continued                ",
      "   -0000000  Unknown             : Not V.110/V.120          ",
      "5c 0-------  Extension bit       : continued                ",
      "   -10-----  Number of stopbits  : 1.5                      ",
      "   ---00---  Number of databits  : Not used                 ",
      "   -----110  Parity information  : Reserved                 ",
      "5d 0-------  Extension bit       : continued                ",
      "   -0------  Duplex mode         : Half duplex              ",
      "   --010001  Modem type          : Reserved                 "}},
    {"BearerCapabilityLayer2ProtocolOfLowLayerOnlyIsReserved", DecodeBearerCapability, "04 03 88 90 CC",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "6  1-------  Extension bit       : Not continued            ",
      "   -10-----  Layer 2 ident       :                          ",
      "   ---01100  User info layer 2   : Reserved                 "}},
    {"LowLayerCompatibilityNamesLanLogicalLinkControl", DecodeBearerCapability, "7C 03 88 90 CC",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "6  1-------  Extension bit       : Not continued            ",
      "   -10-----  Layer 2 ident       :                          ",
      "   ---01100  User info layer 2   : LAN logical link control "}},
    {"LowLayerIso7776WithModeAndWindow", DecodeBearerCapability, "7C 05 88 90 51 20 87",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "6  0-------  Extension bit       : continued                ",
      "   -10-----  Layer 2 ident       :                          ",
      "   ---10001  User info layer 2   : ISO/CEI 7776 -DTE-DTE opt",
      "6a 0-------  Extension bit       : continued                ",
      "   -01-----  Mode                : Normal mode              ",
      "   ---000--  Spare Bit(s)        : Reserved                 ",
      "   ------00  Q.933               : Not used                 ",
      "6b 1-------  Extension bit       : Not continued            ",
      "   -0000111  Value of k paramete : 7                        "}},
    {"LowLayerOptionalLayer2Information", DecodeBearerCapability, "7C 04 88 90 4C 8A",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "6  0-------  Extension bit       : continued                ",
      "   -10-----  Layer 2 ident       :                          ",
      "   ---01100  User info layer 2   : LAN logical link control ",
      "6a 1-------  Extension bit       : Not continued            ",
      "   -0001010  Opt. l2 prot info   :                          "}},
    {"LowLayerX25PacketLayerWith7a7b7c", DecodeBearerCapability, "7C 07 88 90 C6 67 40 0A 82",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "6  1-------  Extension bit       : Not continued            ",
      "   -10-----  Layer 2 ident       :                          ",
      "   ---00110  User info layer 2   : Rec X.25, link level     ",
      "7  0-------  Extension bit       : continued                ",
      "   -11-----  Layer 3 ident       :                          ",
      "   ---00111  User info layer 3   : ISO 8208                 ",
      "7a 0-------  Extension bit       : continued                ",
      "   -10-----  Mode                : Extended packet sequ.num ",
      "   ---00000  Spare Bit(s)        : Reserved                 ",
      "7b 0-------  Extension bit       : continued                ",
      "   --00----  Spare Bit(s)        : Reserved                 ",
      "   ----1010  Packet size         : 1024 octets              ",
      "7c 1-------  Extension bit       : Not continued            ",
      "   -0000010  Packet window size  : 2                        "}},
    {"OctetAfterLayer3IsPassedOver", DecodeBearerCapability, "04 04 88 90 E2 55",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "7  1-------  Extension bit       : Not continued            ",
      "   -11-----  Layer 3 ident       :                          ",
      "   ---00010  User info layer 3   : Rec Q.931                "}},
    {"OctetOpeningNoGroupEndsWithTheRest", DecodeBearerCapability, "04 05 88 90 00 55 66",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  1-------  Extension bit       : Not continued            ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "   Unknown:",
      "   00 55 66                                : .Uf           "}},
    {"Octets4aAnd4bWithDefaultStructure", DecodeBearerCapability, "04 05 88 10 00 90 A2",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  0-------  Extension bit       : continued                ",
      "   -00-----  Transfer mode       : Circuit mode             ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "4a 0-------  Extension bit       : continued                ",
      "   -000----  Structure           : 8 kHz integrity          ",
      "   ----00--  Configuration       : Point-to-point           ",
      "   ------00  Establishment       : Demand                   ",
      "4b 1-------  Extension bit       : Not continued            ",
      "   -00-----  Symmetry            : Bi-directional symmetric ",
      "   ---10000  Info transfer rate  : 64 kbit/s                ",
      "5  1-------  Extension bit       : Not continued            ",
      "   -01-----  Layer 1 ident       :                          ",
      "   ---00010  User info layer 1   : Recommend. G.711 u-law   "}},
    {"PacketModeWithoutRate", DecodeBearerCapability, "04 02 88 C0",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---01000  Info transfer capab : Unrestricted digital info",
      "4  1-------  Extension bit       : Not continued            ",
      "   -10-----  Transfer mode       : Packet mode              ",
      "   ---00000  Info transfer rate  : Used for packet-mode     "}},
    {"PacketModeWithRateAndUnknownDefaultStructure", DecodeBearerCapability, "04 03 90 50 80",
     {
      "3  1-------  Extension bit       : Not continued            ",
      "   -00-----  Coding standard     : CCITT                    ",
      "   ---10000  Info transfer capab : 3.1 kHz audio            ",
      "4  0-------  Extension bit       : continued                ",
      "   -10-----  Transfer mode       : Packet mode              ",
      "   ---10000  Info transfer rate  : Wrong for packet-mode    ",
      "4a 1-------  Extension bit       : Not continued            ",
      "   -000----  Structure           : Unknown                  ",
      "   ----00--  Configuration       : Point-to-point           ",
      "   ------00  Establishment       : Demand                   "}},

};

// Creates both tests for each row, with names such as
// Bearer/BearerElements.PrintTheirFields/RateAdaptionByV110. Without the lambda GoogleTest would
// number the cases by position, and inserting a row would rename those after it. The list must be
// defined above this point. A TEST_P added later to the BearerElements fixture is picked up by the
// same instantiation and runs on all rows too.
INSTANTIATE_TEST_SUITE_P(Bearer, BearerElements, ::testing::ValuesIn(BearerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dchmon
