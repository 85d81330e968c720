/*
 * Turns one element into labelled bit-field lines, walking its octets once from octet 3 onward.
 * The public functions set up a BearerDecoder with a line sink, labels and a user-rate table, and
 * its Run calls the octet and layer methods in wire order. These share one walk position: a method
 * prints the octet it stands on, usually steps past it, and returns false to end the decoding.
 * Lettered octets are entered by looking back at extension bits already passed, while the layer
 * groups are told apart by two bits of the octet ahead. What opens no group is handed over as an
 * undecoded rest.
 */
#include "bearer_capability.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "field_texts.h"
#include "octet_walk.h"

namespace dchmon {
namespace {

constexpr std::uint8_t IE_LOW_LAYER_COMPATIBILITY = 0x7C;
constexpr std::uint8_t EXTENSION = 0x80;
// These two bits tell which layer an octet opens: 0xA3 gives 0x20 for layer 1, 0xCC gives 0x40 for
// layer 2 and 0xE2 gives 0x60 for layer 3. The value 0x00 belongs to no group.
constexpr std::uint8_t GROUP_BITS = 0x60;
constexpr std::uint8_t LAYER1_GROUP = 0x20;
constexpr std::uint8_t LAYER2_GROUP = 0x40;
constexpr std::uint8_t LAYER3_GROUP = 0x60;
// Octet 5 of rate adaption by V.110/X.30 and by V.120, extension clear.
constexpr std::uint8_t LAYER1_V110_CONTINUED = 0x21;
// Compared with the whole octet, so the value joins a clear extension bit, the group and the
// protocol: 0x28 is group 0x20 plus protocol 0x08. With the extension bit set, 0xA8, it would not
// match.
constexpr std::uint8_t LAYER1_V120_CONTINUED = 0x28;
// Octet 6 of ISO 7776 and octet 7 of X.25 packet layer, extension clear.
constexpr std::uint8_t LAYER2_ISO7776_CONTINUED = 0x51;
constexpr std::uint8_t LAYER3_X25_CONTINUED = 0x67;

constexpr CodeName Layer1ProtocolRows[] = {
    {0x01, "CCITT rate adapt.V110/X30"}, {0x02, "Recommend. G.711 u-law"},   {0x03, "Recommend. G.711 A-law"},
    {0x04, "G.721 32kbit/s ADPCM I460"}, {0x05, "G.722/G.725 7kHz audio"},   {0x06, "G.7xx 384kbit/s video"},
    {0x07, "Non-CCITT standard rate"},   {0x08, "CCITT rate adapt. V.120"}, {0x09, "CCITT rate adapt. X.31"},
};

// Codes 0x11 to 0x14 have no row and come out as Reserved. DecodeBearerCapability uses this table;
// callers of DecodeBearerCapabilityLines pass their own choice.
constexpr CodeName UserRateRows[] = {
    {0x00, "Ind. by E-bits"},   {0x01, "0.6 kbit/s"},       {0x02, "1.2 kbit/s"},      {0x03, "2.4 kbit/s"},
    {0x04, "3.6 kbit/s"},       {0x05, "4.8 kbit/s"},       {0x06, "7.2 kbit/s"},      {0x07, "8 kbit/s"},
    {0x08, "9.6 kbit/s"},       {0x09, "14.4 kbit/s"},      {0x0A, "16 kbit/s"},       {0x0B, "19.2 kbit/s"},
    {0x0C, "32 kbit/s"},        {0x0D, "38.4 kbit/s"},      {0x0E, "48 kbit/s"},       {0x0F, "56 kbit/s"},
    {0x10, "64 kbit/s"},        {0x15, "0.1345 kbit/s"},    {0x16, "0.100 kbit/s"},    {0x17, "0.075/1.2 kbit/s"},
    {0x18, "1.2/0.075 kbit/s"}, {0x19, "0.050 kbit/s"},     {0x1A, "0.075 kbit/s"},    {0x1B, "0.110 kbit/s"},
    {0x1C, "0.150 kbit/s"},     {0x1D, "0.200 kbit/s"},     {0x1E, "0.300 kbit/s"},    {0x1F, "12 kbit/s"},
};

// Keyed by six bits, not five as the other tables for octets 5 to 7 are, because the modem type
// fills the low six bits of octet 5d.
constexpr CodeName ModemTypeRows[] = {
    {0x01, "V.21"},    {0x02, "V.22"},    {0x03, "V.22 bis"}, {0x04, "V.23"},  {0x05, "V.26"},
    {0x06, "V.26bis"}, {0x07, "V.26ter"}, {0x08, "V.27"},     {0x09, "V.27bis"}, {0x0A, "V.27ter"},
    {0x0B, "V.29"},    {0x0C, "V.32"},    {0x0D, "V.35"},
};

// Codes 0x02 and 0x06 are absent because Layer2 names them itself, for both elements, before it
// turns to this table. A direct lookup through Layer2ProtocolNames finds no row for them.
constexpr CodeName Layer2ProtocolRows[] = {
    {0x01, "Basic mode ISO 1745"},      {0x07, "Rec. X.25 Multilink"},       {0x08, "Ex. LAPB; half duplex (T.71)"},
    {0x09, "HDLC ARM (ISO 4335)"},      {0x0A, "HDLC NRM (ISO 4335)"},       {0x0B, "HDLC ABM (ISO 4335)"},
    {0x0C, "LAN logical link control"}, {0x0D, "Rec. X.75 (SLP)"},           {0x11, "ISO/CEI 7776 -DTE-DTE opt"},
};

constexpr CodeName CapabilityNames[] = {
    {0x00, "Speech"},        {0x08, "Unrestricted digital info"}, {0x09, "Restricted digital info"},
    {0x10, "3.1 kHz audio"}, {0x11, "7 kHz audio"},               {0x18, "Video"},
};

constexpr CodeName InfoTransferRates[] = {
    {0x10, "64 kbit/s"}, {0x11, "2 x 64 kbit/s"}, {0x13, "384 kbit/s"}, {0x15, "1536 kbit/s"}, {0x17, "1920 kbit/s"},
};

constexpr CodeName Layer3ProtocolRows[] = {
    {0x02, "Rec Q.931"}, {0x06, "Rec X.25, packet layer"},
};
constexpr CodeName Layer3LowLayerRows[] = {
    {0x02, "Rec Q.931"},           {0x06, "Rec X.25, packet layer"},   {0x07, "ISO 8208"},
    {0x08, "ISO 8348(OSI conn. serv.)"}, {0x09, "ISO 8473(OSI conn.less)"}, {0x0A, "Rec T.70 min. network"},
};

constexpr const char* BearerCodingStandards[] = {"CCITT", "Reserved", "National standard", "Network defined"};

class BearerDecoder {
 public:
  // Lines, labels and element are kept by reference, so they must outlive the decoder. The walk
  // starts at offset 2 because the identifier and length take offsets 0 and 1, which makes offset
  // 2 octet 3.
  BearerDecoder(FieldLines& lines, const BearerLabels& labels, std::span<const CodeName> userRates,
                const Element& element)
      : lines_(lines),
        labels_(labels),
        userRates_(userRates),
        element_(element),
        walk_(element, 2),
        lowLayer_(element.Identifier() == IE_LOW_LAYER_COMPATIBILITY) {}

  // Octets 3 to 4b come first, then the layer groups in ascending order. Each group may be absent:
  // after 88 90, an octet CC goes straight to layer 2. A layer 1 octet behind layer 2 is no longer
  // tried and falls into the rest. Layer3 writes its own rest, hence the early return.
  void Run() {
    if (!Octet3() || !Octet3a() || !Octet4() || !Octet4a() || !Octet4b()) return;
    if (Opens(LAYER1_GROUP) && !Layer1()) return;
    if (Opens(LAYER2_GROUP) && !Layer2()) return;
    if (Opens(LAYER3_GROUP)) {
      Layer3();
      return;
    }
    lines_.Rest(element_, walk_.Position());
  }

 private:
  void Field(std::uint8_t octet, std::uint8_t mask, const char* label, const char* text) {
    lines_.Field(octet, mask, label, text);
  }
  // Every call writes into the same text_ buffer, so a result holds only until the next call and
  // no line may combine two of them. Text beyond 31 characters is cut. The attribute counts the
  // implicit this as argument 1, which puts the format string at 2.
  const char* Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text_.data(), text_.size(), format, arguments);
    va_end(arguments);
    return text_.data();
  }
  // False at the end of the element as well, so a true result also promises that Current has a
  // value. Layer1, Layer2 and Layer3 dereference it on that promise and must not be called without
  // this test.
  bool Opens(std::uint8_t group) const {
    const auto octet = walk_.Current();
    return octet && (*octet & GROUP_BITS) == group;
  }

  bool Octet3() {
    const auto o = walk_.Current();
    if (!o) return false;
    // The second argument carries the octet number in its low digit and the letter in its high
    // digit: 3 prints as "3", 0x13 as "3a" and 0x45 as "5d".
    lines_.Extension(*o, 3);
    Field(*o, 0x60, labels_.codingStandard, BearerCodingStandards[(*o >> 5) & 3]);
    Field(*o, 0x1F, labels_.capability, NameOf(CapabilityNames, *o & 0x1F, "Reserved"));
    return walk_.Advance();
  }

  bool Octet3a() {
    // A bearer capability never takes this octet, even when octet 3 is marked continued; its next
    // octet is then read as octet 4. Returning true without advancing leaves the position for
    // Octet4.
    if (!lowLayer_ || !walk_.ContinuedBefore(1)) return true;
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 0x13);
    Field(*o, 0x40, labels_.negotiation, Format("Out-band negot %spossible", NotUnlessSet(*o, 0x40)));
    lines_.Spare(*o, 0x3F);
    return walk_.Advance();
  }

  bool Octet4() {
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 4);
    static constexpr const char* TransferModes[] = {"Circuit mode", "Reserved", "Packet mode", "Reserved"};
    Field(*o, 0x60, labels_.transferMode, TransferModes[(*o >> 5) & 3]);
    // Rate codes are named only when the mode bits are 00. For the other three modes the rate bits
    // are expected to be zero: 0xC0 prints "Used for packet-mode", 0x50 prints "Wrong for
    // packet-mode".
    const char* rate = (*o & 0x60) == 0         ? InfoTransferRateText(*o)
                       : (*o & 0x1F) == 0        ? "Used for packet-mode"
                                                 : "Wrong for packet-mode";
    Field(*o, 0x1F, labels_.transferRate, rate);
    return walk_.Advance();
  }

  // Structure 0 is the default that the capability and transfer mode
  // imply, read from octets 3 and the octet at offset 3 where they stand.
  const char* DefaultStructure() const {
    const std::uint8_t capability = element_.At(2).value_or(0) & 0x1F;
    const std::uint8_t mode = element_.At(3).value_or(0) & 0x60;
    // With octets 88 and 10 the capability is 0x08 and the mode 0x00, giving 8 kHz integrity. With
    // 90 and 50 they are 0x10 and 0x40, and no default applies.
    if (mode == 0x00 && (capability == 0x00 || capability == 0x08 || capability == 0x09 || capability == 0x10 ||
                         capability == 0x11 || capability == 0x18))
      return "8 kHz integrity";
    if (mode == 0x40 && capability == 0x08) return "Serv. data unit integrity";
    return "Unknown";
  }

  bool Octet4a() {
    if (!walk_.ContinuedBefore(1)) return true;
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 0x14);
    static constexpr const char* Structures[] = {"", "8 kHz integrity", "", "", "Serv. data unit integrity",
                                                 "", "",                "Unstructured"};
    // Bits 0x70 select the structure, so 0x70 gives 7, Unstructured. Zero never reaches the table,
    // as it means a default that depends on earlier octets.
    const unsigned structure = (*o >> 4) & 7;
    Field(*o, 0x70, labels_.structure, structure == 0 ? DefaultStructure() : Structures[structure]);
    Field(*o, 0x0C, labels_.configuration, (*o & 0x0C) == 0 ? "Point-to-point" : "Reserved");
    Field(*o, 0x03, labels_.establishment, (*o & 0x03) == 0 ? "Demand" : "Reserved");
    return walk_.Advance();
  }

  // Tested on the octets at offsets 3 and 4, whatever precedes them.
  bool Octet4b() {
    const auto at3 = element_.At(3);
    const auto at4 = element_.At(4);
    // In 88 10 00 90, the octets 10 and 00 both have the extension bit clear, so 90 is taken as
    // octet 4b. If either has it set or is missing, nothing is consumed.
    if (!at3 || !at4 || (*at3 & EXTENSION) != 0 || (*at4 & EXTENSION) != 0) return true;
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 0x24);
    Field(*o, 0x60, labels_.symmetry, (*o & 0x60) == 0 ? "Bi-directional symmetric" : "Reserved");
    // The rate is printed only when the octet at offset 3 says circuit mode, since the rate codes
    // have no names in the other modes.
    if ((*at3 & 0x60) == 0) Field(*o, 0x1F, labels_.transferRate4b, InfoTransferRateText(*o));
    return walk_.Advance();
  }

  // Octet 5 is present because Run has tested it with Opens. The lettered octets form a chain:
  // once one has its extension bit set, the tests behind it fail and the position stays on the
  // first octet after the group.
  bool Layer1() {
    const auto o5 = walk_.Current();
    lines_.Extension(*o5, 5);
    Field(*o5, 0x60, labels_.layer1Ident, "");
    Field(*o5, 0x1F, labels_.layer1Protocol, NameOf(Layer1ProtocolNames, *o5 & 0x1F, "Reserved"));
    if (!walk_.Advance()) return false;
    if (walk_.ContinuedBefore(1) && !Octet5a()) return false;
    if (walk_.ContinuedBefore(1) && !Octet5b()) return false;
    // Looks back over 5b, 5a and 5, all of which must be continued for the octet here to be 5c.
    // The test for 5d reaches back one octet further.
    if (walk_.ContinuedBefore(1) && walk_.ContinuedBefore(2) && walk_.ContinuedBefore(3) && !Octet5c()) return false;
    if (walk_.ContinuedBefore(1) && walk_.ContinuedBefore(2) && walk_.ContinuedBefore(3) &&
        walk_.ContinuedBefore(4) && !Octet5d())
      return false;
    return true;
  }

  bool Octet5a() {
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 0x15);
    Field(*o, 0x40, labels_.synchronous, (*o & 0x40) != 0 ? "Asynchronous" : "Synchronous");
    Field(*o, 0x20, labels_.inBandNegotiation, Format("In-band negot. %sposs", NotUnlessSet(*o, 0x20)));
    Field(*o, 0x1F, labels_.userRate, NameOf(userRates_, *o & 0x1F, "Reserved"));
    return walk_.Advance();
  }

  bool Octet5b() {
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 0x25);
    // Standing on 5b, two steps back is octet 5, whose protocol decides what these bits mean. The
    // value 0x21 selects the V.110 fields and 0x28 the V.120 fields; with another protocol the
    // seven bits are shown as one unknown field.
    const auto octet5 = walk_.Before(2);
    if (octet5 == LAYER1_V110_CONTINUED) {
      static constexpr const char* IntermediateRates[] = {"Not used", "8 kbit/s", "16 kbit/s", "32 kbit/s"};
      Field(*o, 0x60, labels_.intermediateRate, IntermediateRates[(*o >> 5) & 3]);
      // NotUnlessSet yields "Not " for a clear bit and nothing for a set one, so one format string
      // serves both wordings.
      Field(*o, 0x10, labels_.nicOnTx, Format("Data %srequired NIC", NotUnlessSet(*o, 0x10)));
      Field(*o, 0x08, labels_.nicOnRx, Format("Data + NIC %saccepted", NotUnlessSet(*o, 0x08)));
      Field(*o, 0x04, labels_.flowControlOnTx, Format("%srequiered", NotUnlessSet(*o, 0x04)));
      Field(*o, 0x02, labels_.flowControlOnRx, Format("%saccepted", NotUnlessSet(*o, 0x02)));
      lines_.Spare(*o, 0x01);
    } else if (octet5 == LAYER1_V120_CONTINUED) {
      Field(*o, 0x40, labels_.rateAdaptionHeader, Format("%sincluded", NotUnlessSet(*o, 0x40)));
      Field(*o, 0x20, labels_.multipleFrame, Format("%ssupported", NotUnlessSet(*o, 0x20)));
      Field(*o, 0x10, labels_.modeOfOperation, (*o & 0x10) != 0 ? "Protocol sensitive" : "Bittransparent");
      Field(*o, 0x08, labels_.lliNegotiation, (*o & 0x08) != 0 ? "Full protocol negot" : "Default, LLI=256 only");
      Field(*o, 0x04, labels_.messageOriginator, (*o & 0x04) != 0 ? "Assignor only" : "Default assignee");
      Field(*o, 0x02, labels_.inOutBandNegotiation, (*o & 0x02) != 0 ? "In-band (log.link zero)" : "User info message");
      lines_.Spare(*o, 0x01);
    } else {
      Field(*o, 0x7F, labels_.unknown5b, "Not V.110/V.120");
    }
    return walk_.Advance();
  }

  // The octet 0x3B splits into 01, 11 and 011: 1 stop bit, 8 data bits and parity None. Each mask
  // matches the width of its table, so the index cannot leave it.
  bool Octet5c() {
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 0x35);
    static constexpr const char* StopBits[] = {"Not used", "1", "1.5", "2"};
    static constexpr const char* DataBits[] = {"Not used", "5", "7", "8"};
    static constexpr const char* Parities[] = {"Odd", "Reserved", "Even", "None", "Forced to 0", "Forced to 1",
                                               "Reserved", "Reserved"};
    Field(*o, 0x60, labels_.stopBits, StopBits[(*o >> 5) & 3]);
    Field(*o, 0x18, labels_.dataBits, DataBits[(*o >> 3) & 3]);
    Field(*o, 0x07, labels_.parity, Parities[*o & 7]);
    return walk_.Advance();
  }

  bool Octet5d() {
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 0x45);
    Field(*o, 0x40, labels_.duplexMode, (*o & 0x40) != 0 ? "Full duplex" : "Half duplex");
    Field(*o, 0x3F, labels_.modemType, NameOf(ModemTypeNames, *o & 0x3F, "Reserved"));
    return walk_.Advance();
  }

  bool Layer2() {
    const auto o6 = walk_.Current();
    lines_.Extension(*o6, 6);
    Field(*o6, 0x60, labels_.layer2Ident, "");
    const unsigned protocol = *o6 & 0x1F;
    // Both elements share the first two names. Other codes have a name only in a low layer
    // compatibility: 0xCC holds 0x0C, which is LAN logical link control under 0x7C and Reserved
    // under 0x04.
    const char* name = protocol == 0x02   ? "Rec Q.921 (I.441)"
                       : protocol == 0x06 ? "Rec X.25, link level"
                       : lowLayer_        ? NameOf(Layer2ProtocolNames, protocol, "Reserved")
                                          : "Reserved";
    Field(*o6, 0x1F, labels_.layer2Protocol, name);
    if (!walk_.Advance()) return false;
    // In a bearer capability no octet is taken as 6a or 6b, even if octet 6 is continued; Run then
    // tests the next octet for layer 3.
    if (lowLayer_ && walk_.ContinuedBefore(1) && !Octet6a()) return false;
    if (lowLayer_ && walk_.ContinuedBefore(1) && walk_.ContinuedBefore(2) && !Octet6b()) return false;
    return true;
  }

  bool Octet6a() {
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 0x16);
    // Mode and Q.933 bits are read only behind octet 6 equal to 0x51. After another protocol the
    // seven bits are one optional field.
    if (walk_.Before(1) == LAYER2_ISO7776_CONTINUED) {
      static constexpr const char* Modes[] = {"Reserved", "Normal mode", "Extended mode", "Reserved"};
      Field(*o, 0x60, labels_.layer2Mode, Modes[(*o >> 5) & 3]);
      lines_.Spare(*o, 0x1C);
      Field(*o, 0x03, labels_.q933, (*o & 0x03) == 0 ? "Not used" : "Reserved");
    } else {
      Field(*o, 0x7F, labels_.layer2Option, "");
    }
    return walk_.Advance();
  }

  bool Octet6b() {
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 0x26);
    Field(*o, 0x7F, labels_.kParameter, Format("%d", *o & 0x7F));
    return walk_.Advance();
  }

  // Requires Opens(LAYER3_GROUP) to have just succeeded. This is the last group, so it ends by
  // writing the rest itself, unless a failed step returns first.
  void Layer3() {
    const auto o7 = walk_.Current();
    lines_.Extension(*o7, 7);
    Field(*o7, 0x60, labels_.layer3Ident, "");
    Field(*o7, 0x1F, labels_.layer3Protocol,
          lowLayer_ ? NameOf(Layer3LowLayerRows, *o7 & 0x1F, "Reserved")
                    : NameOf(Layer3ProtocolRows, *o7 & 0x1F, "Reserved"));
    if (!walk_.Advance()) return;
    if (lowLayer_ && walk_.ContinuedBefore(1) && !Octet7a()) return;
    // Octet 7 now lies two back, behind 7a, and is compared as a whole. For other protocols the
    // octet is not decoded as 7b.
    if (lowLayer_ && walk_.ContinuedBefore(1) && walk_.ContinuedBefore(2) &&
        walk_.Before(2) == LAYER3_X25_CONTINUED && !Octet7b())
      return;
    if (lowLayer_ && walk_.ContinuedBefore(1) && walk_.ContinuedBefore(2) && walk_.ContinuedBefore(3) &&
        walk_.Before(3) == LAYER3_X25_CONTINUED)
      Octet7c();
    // The octet at the position is passed over, shown as 7c or not.
    walk_.Advance();
    lines_.Rest(element_, walk_.Position());
  }

  bool Octet7a() {
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 0x17);
    if (walk_.Before(1) == LAYER3_X25_CONTINUED) {
      static constexpr const char* Modes[] = {"Unknown", "Normal packet sequ. numb", "Extended packet sequ.num",
                                              "Unknown"};
      Field(*o, 0x60, labels_.layer3Mode, Modes[(*o >> 5) & 3]);
      lines_.Spare(*o, 0x1F);
    } else {
      Field(*o, 0x7F, labels_.layer3Option, "");
    }
    return walk_.Advance();
  }

  bool Octet7b() {
    const auto o = walk_.Current();
    if (!o) return false;
    lines_.Extension(*o, 0x27);
    lines_.Spare(*o, 0x30);
    static constexpr CodeName PacketSizes[] = {{7, "128"}, {8, "256"}, {9, "512"}, {10, "1024"}, {11, "2048"}};
    // The code is the power of two of the size: 10 stands for 1024. Codes outside 7 to 11 print
    // "Unknown octets".
    Field(*o, 0x0F, labels_.packetSize, Format("%s octets", NameOf(PacketSizes, *o & 0x0F, "Unknown")));
    return walk_.Advance();
  }

  // Leaves the position where it is, since Layer3 advances once after it in either case. Advancing
  // here too would drop an octet from the rest.
  void Octet7c() {
    const auto o = walk_.Current();
    if (!o) return;
    lines_.Extension(*o, 0x37);
    Field(*o, 0x7F, labels_.packetWindowSize, Format("%d", *o & 0x7F));
  }

  FieldLines& lines_;
  const BearerLabels& labels_;
  std::span<const CodeName> userRates_;
  std::array<char, 32> text_{};
  const Element& element_;
  OctetWalk walk_;
  bool lowLayer_;
};

}  // namespace

// Filled by position, so the strings must keep the exact order of the BearerLabels members. Since
// all are plain strings, the compiler won't notice two swapped ones, and a list that is too short
// leaves the last labels null.
const BearerLabels BearerCapabilityLabels{
    "Coding standard",
    "Info transfer capab",
    "Negotiation indic",
    "Transfer mode",
    "Info transfer rate",
    "Structure",
    "Configuration",
    "Establishment",
    "Symmetry",
    "Info transfer rate",
    "Layer 1 ident",
    "User info layer 1",
    "Synchr./asynchr",
    "Negotiation",
    "User rate",
    "Intermediate rate",
    "NIC on Tx",
    "NIC on Rx",
    "Flow control on Tx",
    "Flow control on Rx",
    "Rate adaption hdr",
    "Multiple frame est.",
    "Mode of operation",
    "LLI negotatiation",
    "Message originator",
    "In-/out-band negot",
    "Unknown",
    "Number of stopbits",
    "Number of databits",
    "Parity information",
    "Duplex mode",
    "Modem type",
    "Layer 2 ident",
    "User info layer 2",
    "Mode",
    "Q.933",
    "Opt. l2 prot info",
    "Value of k parameter",
    "Layer 3 ident",
    "User info layer 3",
    "Mode",
    "Opt. l3 prot info",
    "Packet size",
    "Packet window size"};

// These spans give other sources access to tables of the unnamed namespace. Their extern
// declarations in the header give the const objects external linkage, so that include must stay.
const std::span<const CodeName> Layer1ProtocolNames = Layer1ProtocolRows;
const std::span<const CodeName> UserRateNames = UserRateRows;
const std::span<const CodeName> ModemTypeNames = ModemTypeRows;
const std::span<const CodeName> Layer2ProtocolNames = Layer2ProtocolRows;

// Masks the octet itself, so callers can pass it with the upper bits still on: 0x90 becomes 0x10,
// 64 kbit/s.
const char* InfoTransferRateText(std::uint8_t octet) { return NameOf(InfoTransferRates, octet & 0x1F, "Reserved"); }

// The decoder is a temporary that lives for this one call, so no walk position or text carries
// over to the next element.
void DecodeBearerCapabilityLines(FieldLines& lines, const BearerLabels& labels, std::span<const CodeName> userRates,
                                 const Element& element) {
  BearerDecoder(lines, labels, userRates, element).Run();
}

void DecodeBearerCapability(DecoderContext& context, const Element& element) {
  DirectFieldLines lines(context);
  DecodeBearerCapabilityLines(lines, BearerCapabilityLabels, UserRateNames, element);
}

}  // namespace dchmon
