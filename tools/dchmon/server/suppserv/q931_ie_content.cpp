/*
 * Decodes an octet string holding a run of Q.931 information elements and reports it as labelled
 * facility lines. The descriptor at the end leads through a thin adapter to BDecQ931IeContent,
 * which first decodes the whole string and then walks it element by element. Each element gets an
 * identifier line and, if a length octet is present, a length line; its contents then go to a
 * shared element decoder or to a hex dump. The shared decoders take the label tables and call back
 * into ArgumentFieldLines, which turns their fields into facility lines.
 */
#include "q931_ie_content.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ber/content_decoders.h"
#include "ber/fac_lines.h"
#include "ber/scratch_pool.h"
#include "elements/bearer_capability.h"
#include "elements/q931_elements.h"
#include "lines/byte_view.h"

namespace dchmon {
namespace {

constexpr std::uint8_t IE_BEARER_CAPABILITY = 0x04;
constexpr std::uint8_t IE_LOW_LAYER_COMPATIBILITY = 0x7C;
constexpr std::uint8_t IE_HIGH_LAYER_COMPATIBILITY = 0x7D;
constexpr std::size_t HEX_LINE_OCTETS = 8;

// Labels are matched to fields purely by position, and some texts repeat ("  Mode", "
// Info.transf.rate"), so inserting or reordering an entry shifts the captions of those after it.
const BearerLabels ArgumentBearerLabels{
    "  Coding standard",   "  Inf.transfer cap.",  "  Negotiat. indic.",  "  Transfer mode",
    "  Info.transf.rate",  "  Structure",          "  Configuration",     "  Establishment",
    "  Symmetry",          "  Info.transf.rate",   "  Layer 1 ident",     "  User info.layer 1",
    "  Synchr./asynchr.",  "  Negotation",         "  User rate",         "  Intermed. rate",
    "  NIC on Tx",         "  NIC on Rx",          "  Flow cont. on Tx",  "  Flow cont. on Rx",
    "  Rate adapt. head.", "  Multiple frame",     "  Mode of oper.",     "  LLI negotatiation",
    "  Mess. originator",  "  I/O-band negot.",    "  Unknown",           "  Num. of stopbits",
    "  Num. of databits",  "  Parity info.",       "  Duplex mode",       "  Modem type",
    "  Layer 2 ident.",    "  User inf. layer2",   "  Mode",              "  Q.933",
    "  Opt. L2 prot. inf", "  Val. of k param.",   "  Layer 3 ident.",    "  User inf. layer 3",
    "  Mode",              "  Opt. L3 prot. inf",  "  Packet size",       "  Pack. wind. size"};

constexpr HighLayerLabels ArgumentHighLayerLabels{"  Coding standard", "  Interpretation", "  Present. method",
                                                  "  HLC Identific.", "  Ext. HLC Ident."};

// The user rates inside arguments lack 38.4 kbit/s.
std::span<const CodeName> ArgumentUserRates() {
  // Filtered once, on the first call. The vector must be static because the returned span only
  // points into it.
  static const std::vector<CodeName> rates = [] {
    std::vector<CodeName> rows;
    std::copy_if(UserRateNames.begin(), UserRateNames.end(), std::back_inserter(rows),
                 [](const CodeName& row) { return row.code != 0x0D; });
    return rows;
  }();
  return rates;
}

// Octets in hex, eight a line.
void AddHexLines(ByteView octets, const char* firstLabel, const char* furtherLabel) {
  for (std::size_t start = 0; start < octets.Size(); start += HEX_LINE_OCTETS) {
    // Each octet takes two digits and a space, plus one terminator for the line: 8 * 3 + 1 = 25.
    char text[HEX_LINE_OCTETS * 3 + 1] = "";
    const std::size_t end = std::min(octets.Size(), start + HEX_LINE_OCTETS);
    for (std::size_t i = start; i < end; ++i) {
      // The limit of 4 covers two digits, a space and the terminator, which the next octet
      // overwrites. The last octet of a line gets no trailing space.
      std::snprintf(text + 3 * (i - start), 4, i + 1 == end ? "%02X" : "%02X ", *octets.At(i));
    }
    // Ten octets give two lines: eight under firstLabel, then two under furtherLabel. An empty
    // view gives no line.
    FacLineAdd(0, 0, 0, start == 0 ? firstLabel : furtherLabel, text);
  }
}

// An element's fields as facility lines: short labels, extension lines
// numbered by their octet group.
class ArgumentFieldLines final : public FieldLines {
 public:
  void Field(std::uint8_t value, std::uint8_t mask, const char* label, const char* text) override {
    FacLineAdd(0, value, mask, label, text);
  }
  void Extension(std::uint8_t value, std::uint8_t octet) override {
    // A set top bit ends the octet group: 0x83 shows "Not continued", 0x03 "Continued". The mask
    // 0x80 limits the line to that bit.
    FacLineAdd(octet & 0x0F, value, 0x80, "  Extension bit", (value & 0x80) != 0 ? "Not continued" : "Continued");
  }
  void Spare(std::uint8_t value, std::uint8_t mask) override {
    FacLineAdd(0, value, mask, "  Spare Bit(s)", "Reserved");
  }
  // DumpRestArg: from offset n to the element's end, when there is any.
  void Rest(const Element& element, std::size_t offset) override {
    // The comparison also keeps the subtraction from going below zero when offset lies past the
    // end.
    if (offset < element.End()) AddHexLines(element.Range(offset, element.End() - offset), "  Unknown", "");
  }
};

const char* ElementName(std::uint8_t identifier) {
  switch (identifier) {
    case IE_BEARER_CAPABILITY:
      return "Bearer capability";
    case IE_LOW_LAYER_COMPATIBILITY:
      return "Low layer capability";
    case IE_HIGH_LAYER_COMPATIBILITY:
      return "High layer capability";
    default:
      return "Unknown";
  }
}

// Adapter with the signature the descriptor's content slot needs; the type argument is not used.
void Q931IeContent(BerBuf& buffer, const AsnType&, BerTag tag, BerLen length, void* value,
                   std::uint32_t& counter) {
  BDecQ931IeContent(buffer, tag, length, value, counter);
}

}  // namespace

// value is the address of a pointer, which is set to the scratch-allocated string before decoding
// starts. counter is only handed on to the octet string decoder.
void BDecQ931IeContent(BerBuf& buffer, BerTag tag, BerLen length, void* value, std::uint32_t& counter) {
  auto* string = static_cast<OctetString*>(ScratchAllocOrAbort(sizeof(OctetString)));
  *static_cast<void**>(value) = string;
  BDecOctetString(buffer, tag, length, string, counter, OCTETS_SILENT);
  // The walk trusts each element's length octet, but reads nothing beyond
  // the octet string: an element that runs past it shows what is there.
  const ByteView octets(std::span<const std::uint8_t>(string->octets, string->count));
  ArgumentFieldLines lines;
  // The offset must stay below both the decoded count and the declared length, so the identifier
  // octet read in each pass exists.
  for (std::size_t offset = 0; offset < octets.Size() && offset < length; ) {
    const Element element(octets.From(offset));
    FacLineAdd(1, element.Identifier(), 0xFF, "Information element", ElementName(element.Identifier()));
    // A lone identifier as the last octet still gets its own line, then the walk ends.
    if (!element.HasLengthOctet()) break;
    char lengthText[16];
    std::snprintf(lengthText, sizeof lengthText, "%d octet(s)", element.Length());
    FacLineAdd(2, element.Length(), 0xFF, "  IE Length", lengthText);
    switch (element.Identifier()) {
      case IE_BEARER_CAPABILITY:
      case IE_LOW_LAYER_COMPATIBILITY:
        // Both elements share one decoder and label set; only the name printed above tells them
        // apart.
        DecodeBearerCapabilityLines(lines, ArgumentBearerLabels, ArgumentUserRates(), element);
        break;
      case IE_HIGH_LAYER_COMPATIBILITY:
        DecodeHighLayerCompatLines(lines, ArgumentHighLayerLabels, element);
        break;
      default:
        // Contents start at 2, after the identifier and length octets, which already have their
        // own lines.
        AddHexLines(element.Range(2, element.Length()), "", " ");
        break;
    }
    // End() counts from this element's identifier, so adding it moves to the next identifier.
    offset += element.End();
  }
}

// Entry point for the generic decoder, and the only thing here that refers to the adapter.
constexpr AsnType Q931InformationElement{.name = "Q931InformationElement", .content = Q931IeContent};

}  // namespace dchmon
