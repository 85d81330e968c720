/*
 * Turns one information element into output, with Q.931 and 1TR6 sharing the same path and
 * differing in their tables. Both entry points look up the element's name and pass it on with
 * their decoder table and list of known codesets. Extended detail then prints one summary line and
 * stops; otherwise the header lines come first, followed by the decoder found for codeset and
 * identifier, or a hex block if there is none. Nothing is kept between calls, so the caller has to
 * supply the codeset in force.
 */
#include "element_dispatch.h"

#include <algorithm>
#include <span>

#include "element_names.h"
#include "elements/bearer_capability.h"
#include "elements/q931_elements.h"
#include "elements/tr6_elements.h"
#include "facility/facility_decoder.h"
#include "lines/line_primitives.h"
#include "segmented_message.h"

namespace dchmon {
namespace {

constexpr std::uint8_t IE_FACILITY = 0x1C;
constexpr std::uint8_t IE_SPID = 0x3A;

// Codeset and identifier together form the key, as an identifier can mean something else in
// another codeset.
struct ElementDecoderRow {
  std::uint8_t codeset;
  std::uint8_t identifier;
  ElementDecoder decoder;
};

// Contents start at offset 2, behind the identifier and length octets.
void DecodeSpid(DecoderContext& context, const Element& element) {
  PrintTextField(context, element.From(2), 3, "SPID");
}

// Independent of the name table: Display (0x28) has a name but no row here, so its contents appear
// as hex.
constexpr ElementDecoderRow Q931Decoders[] = {
    {0, 0x00, DecodeSegmentedMessage}, {0, 0x04, DecodeBearerCapability}, {0, 0x7C, DecodeBearerCapability},
    {0, 0x08, DecodeCause},            {0, 0x0C, DecodePartyNumber},      {0, 0x4C, DecodePartyNumber},
    {0, 0x6C, DecodePartyNumber},      {0, 0x70, DecodePartyNumber},      {0, 0x74, DecodePartyNumber},
    {0, 0x76, DecodePartyNumber},      {0, 0x0D, DecodeSubaddress},       {0, 0x4D, DecodeSubaddress},
    {0, 0x6D, DecodeSubaddress},       {0, 0x71, DecodeSubaddress},       {0, 0x77, DecodeSubaddress},
    {0, 0x10, DecodeCallIdentity},     {0, 0x14, DecodeCallState},        {0, 0x18, DecodeChannelId},
    {0, IE_FACILITY, DecodeFacility},  {0, 0x1E, DecodeProgress},         {0, 0x20, DecodeNetworkFacilities},
    {0, 0x27, DecodeNotification},     {0, 0x29, DecodeDateTime},         {0, 0x34, DecodeSignal},
    {0, IE_SPID, DecodeSpid},          {0, 0x78, DecodeTransitNetwork},   {0, 0x79, DecodeRestart},
    {0, 0x7D, DecodeHighLayerCompat},  {0, 0x7E, DecodeUserUser},         {7, 0x02, Decode1tr6Charging},
};

// Shares decoders with Q.931 where one is listed in both tables, but has its own for cause (0x08)
// and channel (0x18).
constexpr ElementDecoderRow Tr6Decoders[] = {
    {0, 0x08, Decode1tr6Cause},         {0, 0x0C, DecodePartyNumber},           {0, 0x6C, DecodePartyNumber},
    {0, 0x70, DecodePartyNumber},       {0, 0x6D, DecodeSubaddress},            {0, 0x71, DecodeSubaddress},
    {0, 0x10, DecodeCallIdentity},      {0, 0x18, Decode1tr6ChannelId},         {0, 0x20, Decode1tr6Facilities},
    {0, 0x7E, Decode1tr6UserUser},      {6, 0x01, Decode1tr6Service},           {6, 0x02, Decode1tr6Charging},
    {6, 0x03, Decode1tr6Date},          {6, 0x05, Decode1tr6FacilitySelect},    {6, 0x06, Decode1tr6FacilityStatus},
    {6, 0x07, Decode1tr6CalledStatus},  {6, 0x08, Decode1tr6TransmitAttributes},
};

// Codesets whose unlisted elements show their contents untitled; any other
// codeset's elements come under "Unknown Codeset".
constexpr std::uint8_t Q931KnownCodesets[] = {0, 5, 6, 7};
constexpr std::uint8_t Tr6KnownCodesets[] = {0, 6};

// The first matching row decides and ends the search. Without a match the contents are still
// shown, in hex; in 1TR6 an element of codeset 5 comes under "Unknown Codeset".
void DecodeByTable(DecoderContext& context, const Element& element, std::uint8_t codeset,
                   std::span<const ElementDecoderRow> decoders, std::span<const std::uint8_t> knownCodesets) {
  for (const ElementDecoderRow& row : decoders) {
    if (row.codeset == codeset && row.identifier == element.Identifier()) {
      row.decoder(context, element);
      return;
    }
  }
  const bool known = std::find(knownCodesets.begin(), knownCodesets.end(), codeset) != knownCodesets.end();
  PrintHexBlock(context, element.From(2), known ? "" : "Unknown Codeset");
}

void DecodeElement(DecoderContext& context, const Element& element, std::uint8_t codeset, const char* name,
                   std::uint8_t family, std::span<const ElementDecoderRow> decoders,
                   std::span<const std::uint8_t> knownCodesets) {
  // The summary replaces the header and the decoder's lines, so the tables are not consulted at
  // this detail level.
  if (context.detail == DETAIL_EXTENDED) {
    PrintIeSummary(context, element, name, family);
    return;
  }
  PrintIeHeader(context, element, name);
  // With no contents the header lines are all there is to show, and no decoder is called.
  if (element.Length() == 0) return;
  DecodeByTable(context, element, codeset, decoders, knownCodesets);
}

// The mask keeps the index within the four entries.
const char* ChannelText(std::uint8_t octet3) {
  static constexpr const char* Channels[] = {"no ch.", "B1", "B2", "any ch."};
  return Channels[octet3 & 3];
}

}  // namespace

void DecodeQ931Ie(DecoderContext& context, const Element& element, std::uint8_t codeset) {
  DecodeElement(context, element, codeset, Q931ElementName(codeset, element.Identifier()), FAMILY_Q931, Q931Decoders,
                Q931KnownCodesets);
}

void Decode1tr6Ie(DecoderContext& context, const Element& element, std::uint8_t codeset) {
  DecodeElement(context, element, codeset, Tr6ElementName(codeset, element.Identifier()), FAMILY_1TR6, Tr6Decoders,
                Tr6KnownCodesets);
}

void PrintIeHeader(DecoderContext& context, const Element& element, const char* name) {
  PrintField(context, element.Identifier(), 0xFF, 1, "INFORMATION ELEMENT", name);
  if (element.HasLengthOctet()) {
    PrintField(context, element.Length(), 0xFF, 2, "IE Length", context.Scratch("%d octet(s)", element.Length()));
  }
}

void PrintIeSummary(DecoderContext& context, const Element& element, const char* name, std::uint8_t family) {
  // An element cut off before its length octet gives no line at all.
  if (!element.HasLengthOctet()) return;
  const std::uint8_t identifier = element.Identifier();
  const std::uint8_t length = element.Length();
  switch (identifier) {
    case 0x03:
      PrintTextField(context, element.From(2), 3, "Date and time");
      return;
    case 0x08: {
      // A cause element without contents stands for normal clearing here.
      if (length == 0) {
        PrintField(context, identifier, 0xFF, 0, name, "Normal");
        return;
      }
      std::size_t valueOffset = 2;
      // The top bit of the first content octet tells whether another octet precedes the cause. For
      // 08 02 80 90 it is set, so the value is at offset 3 and 0x90 & 0x7F gives 16; if it is
      // clear, the value is at 4. In 1TR6 it is at 2.
      if (family == FAMILY_Q931) valueOffset = (element.At(2).value_or(0) & 0x80) != 0 ? 3 : 4;
      const auto value = element.At(valueOffset);
      // A missing value, also after the 0 assumed for an absent octet, prints nothing.
      if (!value) return;
      const int cause = *value & 0x7F;
      PrintField(context, identifier, 0xFF, 0, name, context.Scratch("Cause value %d (0x%X)", cause, cause));
      return;
    }
    case 0x18: {
      const auto octet3 = element.At(2);
      if (!octet3) return;
      // An octet of 0x89 gives "Channel: B1 Excl.": the low two bits are 1 and bit 0x08 is set.
      PrintField(context, identifier, 0xFF, 0, name,
                 context.Scratch("Channel: %s %s", ChannelText(*octet3), (*octet3 & 0x08) != 0 ? "Excl." : "Pref."));
      return;
    }
    case 0x0C:
    case 0x28:
    case 0x6C:
    case 0x6D:
    case 0x70:
    case 0x71:
    case 0x74:
      // Limits the text to at most 19 octets to keep it on one line. The explicit type is needed
      // because the two arguments of min differ in type.
      PrintTextField(context, element.Range(2, std::min<std::size_t>(length, 19)), 0, name);
      return;
    case 0x29:
      PrintDateTimeLine(context, element);
      return;
    default:
      PrintShortHex(context, element, length, 0, name);
      return;
  }
}

}  // namespace dchmon
