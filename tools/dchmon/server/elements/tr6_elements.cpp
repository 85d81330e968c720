/*
 * Turns 1TR6 information elements into printed field lines, one decoder per element type. At(2) is
 * octet 3, so an index is one less than the octet number shown, and Length() counts from octet 3.
 * The decoders with a fixed layout read octet by octet and return as soon as one is absent,
 * keeping the lines already printed. Codes become names through the tables and lookups declared in
 * the header, with a fallback text for unlisted ones. Nothing is kept here between calls; output
 * goes through the context.
 */
#include "tr6_elements.h"

#include "lines/line_primitives.h"

namespace dchmon {
namespace {

constexpr const char* UNKNOWN = "Unknown";

// FindTr6Service gives null for an unlisted code, so the row must be tested before its name is
// read.
const char* ServiceName(std::uint8_t code) {
  const Tr6Service* service = FindTr6Service(code);
  return service != nullptr ? service->name : UNKNOWN;
}

// The additional-info octet of a service: its table's text, the data
// service's own decoding, or `otherwise` for a service without a table.
void PrintAdditionalInfo(DecoderContext& context, std::uint8_t serviceCode, std::uint8_t value, std::uint8_t octet,
                         const char* otherwise) {
  const Tr6Service* service = FindTr6Service(serviceCode);
  // The table is tested first, so Decode1tr6DataInfo is reached only while service 0x07 has no
  // table of its own. Giving that row one would replace the bit-by-bit decoding with a plain name
  // lookup.
  if (service != nullptr && !service->additionalInfo.empty()) {
    PrintField(context, value, 0xFF, octet, "Additional info", NameOf(service->additionalInfo, value, UNKNOWN));
  } else if (serviceCode == TR6_SERVICE_DATA_64K) {
    Decode1tr6DataInfo(context, value, octet);
  } else {
    PrintField(context, value, 0xFF, octet, "Additional info", otherwise);
  }
}

}  // namespace

void Decode1tr6Cause(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  // The octet number goes with the first field of an octet; later fields of the same octet pass 0.
  PrintExtensionBit(context, *octet3, 3);
  // The mask appears twice: once to select the bits shown, once to strip the extension bit from
  // the code looked up. Both have to stay the same.
  PrintField(context, *octet3, 0x7F, 0, "Cause", NameOf(Tr6CauseNames, *octet3 & 0x7F, UNKNOWN));
  // A length of 1 covers octet 3 alone; octet 4 is optional.
  if (element.Length() == 1) return;
  const auto octet4 = element.At(3);
  if (!octet4) return;
  PrintExtensionBit(context, *octet4, 4);
  // For octet 4 = 0xC1, 0xC1 & 0x60 is 0x40, "National Standard", and the low four bits give
  // location code 1.
  PrintField(context, *octet4, 0x60, 0, "Coding standard", (*octet4 & 0x60) == 0x40 ? "National Standard" : UNKNOWN);
  PrintSpareBits(context, *octet4, 0x10, 0);
  PrintField(context, *octet4, 0x0F, 0, "Location", NameOf(Tr6LocationNames, *octet4 & 0x0F, UNKNOWN));
  DumpRest(context, element, 4);
}

// The low two bits of octet 3 select the channel, but the value 1 also depends on the length.
// Octet 3 = 0x89 with length 1 means exclusive use of B1; the contents 0x89 0xC3 0x05, with length
// 3, point to channel number 5 instead.
void Decode1tr6ChannelId(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintExtensionBit(context, *octet3, 3);
  PrintSpareBits(context, *octet3, 0x70, 0);
  PrintField(context, *octet3, 0x08, 0, "P/E", (*octet3 & 0x08) != 0 ? "Exclusive" : "Preferred");
  PrintSpareBits(context, *octet3, 0x04, 0);
  const std::uint8_t selection = *octet3 & 0x03;
  const std::uint8_t length = element.Length();
  bool numberShown = false;
  if (selection == 0) {
    PrintField(context, *octet3, 0x03, 0, "Channel selection", "No channel");
  } else if (selection == 3) {
    PrintField(context, *octet3, 0x03, 0, "Channel selection", "Any");
  } else if (selection == 1 && length == 3) {
    PrintField(context, *octet3, 0x03, 0, "Channel selection", "See channel number");
    const auto octet4 = element.At(3);
    if (!octet4) return;
    // A value other than 0xC3 is only labelled unknown; decoding still goes on to the channel
    // number.
    PrintField(context, *octet4, 0xFF, 4, "Constant octet 4", *octet4 == 0xC3 ? "c3" : UNKNOWN);
    const auto octet5 = element.At(4);
    if (!octet5) return;
    PrintField(context, *octet5, 0xFF, 5, "Channel number", context.Scratch("%d", *octet5));
    numberShown = true;
  } else if (length == 1) {
    PrintField(context, *octet3, 0x03, 0, "Channel selection", selection == 1 ? "B1" : "B2");
  }
  // DumpRest takes the first octet not yet decoded: 6 once octets 4 and 5 have been shown,
  // otherwise 4.
  DumpRest(context, element, numberShown ? 6 : 4);
}

void Decode1tr6Facilities(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintField(context, *octet3, 0xFF, 3, "Reserved", *octet3 == 0 ? "Default" : UNKNOWN);
  if (element.Length() == 1) return;
  const auto facilityCode = element.At(3);
  if (!facilityCode) return;
  // The row is kept because it is needed twice, for the name here and for the parameter decoder at
  // the end.
  const Tr6Facility* facility = FindTr6Facility(*facilityCode);
  PrintField(context, *facilityCode, 0xFF, 4, "Facility code", facility != nullptr ? facility->name : UNKNOWN);
  if (element.Length() == 2) return;
  const auto serviceCode = element.At(4);
  if (!serviceCode) return;
  PrintField(context, *serviceCode, 0xFF, 5, "Service", ServiceName(*serviceCode));
  if (element.Length() == 3) return;
  const auto additional = element.At(5);
  if (!additional) return;
  // A service without a table reads as "Alle Dienste" here, while Decode1tr6Service passes
  // "Unknown" for the same case.
  PrintAdditionalInfo(context, *serviceCode, *additional, 6, "Alle Dienste");
  if (element.Length() == 4) return;
  // Both tests are needed: the code may be unlisted, or listed without parameters. The decoder
  // gets the whole element, so it has to skip octets 3 to 6 itself and start at index 6.
  if (facility != nullptr && facility->parameters != nullptr) facility->parameters(context, element);
}

void Decode1tr6UserUser(DecoderContext& context, const Element& element) {
  const ByteView contents = element.From(2);
  // The loop bound keeps i inside the contents, which is why At(i) is dereferenced untested. Empty
  // contents print nothing.
  for (std::size_t i = 0; i < contents.Size(); ++i) {
    PrintField(context, *contents.At(i), 0xFF, static_cast<std::uint8_t>(3 + i), "User information",
               "(any pattern allowed)");
  }
}

void Decode1tr6Service(DecoderContext& context, const Element& element) {
  const auto serviceCode = element.At(2);
  if (!serviceCode) return;
  PrintField(context, *serviceCode, 0xFF, 3, "Service", ServiceName(*serviceCode));
  if (element.Length() == 1) return;
  const auto additional = element.At(3);
  if (!additional) return;
  PrintAdditionalInfo(context, *serviceCode, *additional, 4, UNKNOWN);
  DumpRest(context, element, 5);
}

void Decode1tr6Charging(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintField(context, *octet3, 0xFF, 3, "GEA", *octet3 == 1 ? "Summe Gebuehreninfo" : UNKNOWN);
  // With length 1 there is no text after octet 3, so no "Anzahl" line is printed.
  if (element.Length() != 1) PrintTextField(context, element.From(3), 4, "Anzahl");
}

void Decode1tr6Date(DecoderContext& context, const Element& element) {
  // All contents are shown as text; nothing here checks that they form a date.
  PrintTextField(context, element.From(2), 3, "Date and time");
}

void Decode1tr6FacilitySelect(DecoderContext& context, const Element& element) {
  const auto facilityCode = element.At(2);
  if (!facilityCode) return;
  const Tr6Facility* facility = FindTr6Facility(*facilityCode);
  // Only the name is used from the row. Its parameter decoder expects the layout of the facilities
  // element, where parameters follow octet 6.
  PrintField(context, *facilityCode, 0xFF, 3, "Facility code", facility != nullptr ? facility->name : UNKNOWN);
  if (element.Length() == 1) return;
  const auto serviceCode = element.At(3);
  if (!serviceCode) return;
  PrintField(context, *serviceCode, 0xFF, 4, "Service", ServiceName(*serviceCode));
  DumpRest(context, element, 5);
}

// Each content octet is a separate active facility, so three octets give three lines, numbered 3
// to 5.
void Decode1tr6FacilityStatus(DecoderContext& context, const Element& element) {
  const ByteView contents = element.From(2);
  for (std::size_t k = 0; k < contents.Size(); ++k) {
    PrintField(context, *contents.At(k), 0xFF, static_cast<std::uint8_t>(k + 3), "Aktives DM",
               NameOf(Tr6ActiveFacilityNames, *contents.At(k), UNKNOWN));
  }
}

void Decode1tr6CalledStatus(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  static constexpr CodeName Statuses[] = {{0x02, "Teilnehmer wird gerufen"}, {0x01, "Keine Angabe"}};
  PrintField(context, *octet3, 0xFF, 3, "Status", NameOf(Statuses, *octet3, UNKNOWN));
  DumpRest(context, element, 4);
}

void Decode1tr6TransmitAttributes(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintField(context, *octet3, 0x80, 3, "Flag", (*octet3 & 0x80) != 0 ? "Request" : "Indication");
  static constexpr CodeName Counts[] = {{0, "Keine"}, {1, "Eine"}, {2, "Zwei"}, {3, "Drei"}};
  PrintField(context, *octet3, 0x7F, 0, "Attributes",
             context.Scratch("%s Satellitenverb", NameOf(Counts, *octet3 & 0x7F, "???")));
  DumpRest(context, element, 4);
}

}  // namespace dchmon
