// Party numbers, subaddresses, call identity, transit network selection
// and network-specific facilities.
#include "field_texts.h"
#include "lines/line_primitives.h"
#include "q931_elements.h"

namespace dchmon {
namespace {

// Indexed directly by three bits, so the table needs its eight entries, repeated Reserved texts
// included.
constexpr const char* NumberTypes[] = {"Unknown",           "International number", "National number",
                                       "Network specific number", "Subscriber number",    "Reserved",
                                       "Abbreviated number", "Reserved"};
constexpr CodeName NumberingPlans[] = {
    {0, "Unknown"}, {1, "ISDN numbering plan E.164"}, {3, "Data numbering plan X.121"},
    {4, "Telex numbering plan F.69"}, {8, "National numbering plan"}, {9, "Private numbering plan"},
};
constexpr const char* Presentations[] = {"Presentation allowed", "Presentation restricted", "Number not available",
                                         "Reserved"};
// Lower case because the text is printed after the word Number.
constexpr const char* Screenings[] = {"not screened", "verified/passed", "verified/failed", "network provided"};
constexpr CodeName RedirectionReasons[] = {
    {0x01, "Call forwarding/DTE busy"}, {0x02, "Call forwarding no reply"}, {0x09, "Called DTE out of order"},
    {0x0A, "Call forw. by called DTE"}, {0x0F, "Uncond. or system. redir"},
};
// Codes without a name read Unknown here but Reserved in the transit table below, so merging the
// two would change the printed text.
constexpr const char* NetworkIdTypes[] = {"User specified", "Unknown", "National network id", "International network id",
                                          "Unknown",        "Unknown", "Unknown",             "Unknown"};
constexpr const char* TransitNetworkIdTypes[] = {"User specified", "Reserved", "National network id",
                                                 "International network id", "Reserved", "Reserved",
                                                 "Reserved", "Reserved"};
constexpr CodeName FacilityNetworkPlans[] = {{0, "Unknown"}, {1, "Carrier ident code"}, {3, "Rec X.121 data net id"}};
constexpr CodeName TransitNetworkPlans[] = {
    {0, "Unknown"}, {1, "Carrier identification"}, {3, "Data network id (X.121)"}};

constexpr const char* ANY_PATTERN = "(any pattern allowed)";

// The sizes are unsigned, so a start past the end must give 0 and not wrap to a huge count; end 3
// with start 4 gives 0, end 8 with start 5 gives 3.
std::size_t CountFrom(const Element& element, std::size_t start) {
  return element.End() > start ? element.End() - start : 0;
}

}  // namespace

void DecodePartyNumber(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintExtensionBit(context, *octet3, 3);
  PrintField(context, *octet3, 0x70, 0, "Type of number", NumberTypes[(*octet3 >> 4) & 7]);
  PrintField(context, *octet3, 0x0F, 0, "Numbering plan", NameOf(NumberingPlans, *octet3 & 0x0F, "Reserved"));
  if (element.Length() == 1) return;
  // The digits begin at the first octet after the 3, 3a, 3b group, so start moves on with each
  // optional octet that is read.
  std::size_t start = 3;
  if ((*octet3 & 0x80) == 0) {
    const auto octet3a = element.At(3);
    if (!octet3a) return;
    PrintExtensionBit(context, *octet3a, 0x13);
    // Bits 7 and 6 hold the indicator, so 0x81 gives 0, Presentation allowed, and its low two bits
    // give 1, verified/passed.
    PrintField(context, *octet3a, 0x60, 0, "Presentation indicator", Presentations[(*octet3a >> 5) & 3]);
    PrintSpareBits(context, *octet3a, 0x1C, 0);
    PrintField(context, *octet3a, 0x03, 0, "Screening indicator", context.Scratch("Number %s", Screenings[*octet3a & 3]));
    start = 4;
    // Octet 3b can follow only a 3a whose extension bit is clear. In 74 06 01 01 8F 31 32 33 both
    // 01 octets continue and 8F ends the group, so start becomes 5.
    if ((*octet3a & 0x80) == 0) {
      const auto octet3b = element.At(4);
      if (!octet3b) return;
      PrintExtensionBit(context, *octet3b, 0x23);
      PrintSpareBits(context, *octet3b, 0x70, 0);
      PrintField(context, *octet3b, 0x0F, 0, "Reason", NameOf(RedirectionReasons, *octet3b & 0x0F, "Reserved"));
      start = 5;
    }
  }
  // The digits are numbered as octet 4 wherever they start, and the line's bit column shows just
  // the first of them.
  PrintTextField(context, element.Range(start, CountFrom(element, start)), 4, "Number digits");
}

void DecodeSubaddress(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintExtensionBit(context, *octet3, 3);
  static constexpr const char* Types[] = {"NSAP (X.213/ISO 8348 AD2)", "Reserved", "User specified", "Reserved",
                                          "Reserved", "Reserved", "Reserved", "Reserved"};
  PrintField(context, *octet3, 0x70, 0, "Type of subaddress", Types[(*octet3 >> 4) & 7]);
  PrintField(context, *octet3, 0x08, 0, "Odd/even indicator", (*octet3 & 0x08) != 0 ? "Odd" : "Even");
  PrintSpareBits(context, *octet3, 0x07, 0);
  // No length test comes first: with one content octet the count is 0 and the range asks for
  // nothing.
  PrintTextField(context, element.Range(3, CountFrom(element, 3)), 4, "Subaddress");
}

void DecodeCallIdentity(DecoderContext& context, const Element& element) {
  const ByteView contents = element.From(2);
  for (std::size_t i = 0; i < contents.Size(); ++i) {
    // The first content octet is octet 3, so the printed number is the index plus three.
    PrintField(context, *contents.At(i), 0xFF, static_cast<std::uint8_t>(3 + i), "Call identity", ANY_PATTERN);
  }
}

void DecodeTransitNetwork(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintExtensionBit(context, *octet3, 3);
  PrintField(context, *octet3, 0x70, 0, "Type of network id", TransitNetworkIdTypes[(*octet3 >> 4) & 7]);
  PrintField(context, *octet3, 0x0F, 0, "Network ident plan", NameOf(TransitNetworkPlans, *octet3 & 0x0F, "Reserved"));
  if (element.Length() > 1) PrintTextField(context, element.Range(3, CountFrom(element, 3)), 4, "Network ident");
}

void DecodeNetworkFacilities(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  // Counts the octets of the network identification after this one, the type and plan octet
  // included. A value of 0 means there is none, and the facility octets follow at once.
  const std::uint8_t idLength = *octet3;
  if (idLength == 0) {
    PrintField(context, 0, 0xFF, 3, "Default", "");
  } else {
    PrintField(context, idLength, 0xFF, 3, "Length network id", context.Scratch("%d octet(s)", idLength));
  }
  if (element.Length() == 1) return;
  std::size_t position = 3;
  if (idLength != 0) {
    const auto octet31 = element.At(3);
    if (!octet31) return;
    PrintExtensionBit(context, *octet31, 0x13);
    PrintField(context, *octet31, 0x70, 0, "Type of network id", NetworkIdTypes[(*octet31 >> 4) & 7]);
    PrintField(context, *octet31, 0x0F, 0, "Network ident plan",
               NameOf(FacilityNetworkPlans, *octet31 & 0x0F, "Reserved"));
    // With a length of 1 the identification is the type octet alone, so the facility octets start
    // here at offset 4.
    position = 4;
    if (position >= element.End()) return;
  }
  if (idLength >= 2) {
    // One is taken off for the type octet already read, which the test for at least 2 keeps from
    // going below 1. In 20 05 03 A1 32 36 99 the length 3 leaves two digits, printed as 26.
    PrintTextField(context, element.Range(position, idLength - 1u), 3, "Network ident");
    // The identification starts at offset 3, so it ends at 3 plus its length; a length of 3 puts
    // the first facility octet, 99 in that example, at offset 6.
    position = idLength + 3u;
    // The length octet comes from the message and may reach past the element's end; then no
    // facility octets are left to print.
    if (position >= element.End()) return;
  }
  // Position is 3 without an identification and just past it otherwise, so what remains is printed
  // octet by octet under the same number.
  for (; position < element.End(); ++position) {
    const auto octet = element.At(position);
    if (!octet) return;
    PrintField(context, *octet, 0xFF, 4, "Network specific facility", ANY_PATTERN);
  }
}

}  // namespace dchmon
