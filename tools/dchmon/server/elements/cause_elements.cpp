// Cause and progress indicator, which share their coding-standard and
// location octet.
#include "field_texts.h"
#include "lines/line_primitives.h"
#include "q931_elements.h"

namespace dchmon {
namespace {

constexpr CodeName Recommendations[] = {{0, "Q.931"}, {3, "X.21"}, {4, "X.25"}};
// Indexed directly by three bits with no fallback text, so all eight entries must stay.
constexpr const char* CauseClasses[] = {"Normal event",           "Normal event",    "Resources unavailable",
                                        "Service not available",  "Service not implemented", "Invalid message",
                                        "Protocol error",         "Interworking"};
constexpr CodeName ProgressDescriptions[] = {
    {1, "Not end-to-end ISDN"}, {2, "Destination is not ISDN"}, {3, "Origination is not ISDN"},
    {4, "Call returned to ISDN"}, {8, "In-band information"},
};

}  // namespace

void PrintCodingLocation(DecoderContext& context, std::uint8_t value, std::uint8_t octet) {
  PrintExtensionBit(context, value, octet);
  PrintField(context, value, 0x60, 0, "Coding standard", CodingStandardText(value >> 5));
  PrintSpareBits(context, value, 0x10, 0);
  PrintField(context, value, 0x0F, 0, "Location", NameOf(LocationNames, value & 0x0F, "Reserved"));
}

void DecodeCause(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintCodingLocation(context, *octet3, 3);
  if (element.Length() == 1) return;
  std::size_t position = 3;
  // A clear extension bit puts octet 3a first and moves the cause octet from offset 3 to offset 4.
  if ((*octet3 & 0x80) == 0) {
    const auto octet3a = element.At(3);
    if (!octet3a) return;
    PrintExtensionBit(context, *octet3a, 0x13);
    PrintField(context, *octet3a, 0x7F, 0, "Recommendation", NameOf(Recommendations, *octet3a & 0x7F, "Reserved"));
    if (element.Length() == 2) return;
    position = 4;
  }
  const auto octet4 = element.At(position);
  if (!octet4) return;
  PrintExtensionBit(context, *octet4, 4);
  PrintField(context, *octet4, 0x70, 0, "Class", CauseClasses[(*octet4 >> 4) & 7]);
  // The bit column shows four bits, but the lookup takes seven because the class is part of the
  // code: 0x90 is looked up as 0x10, Normal call clearing, and 0x8D as 0x0D, which is not listed.
  PrintField(context, *octet4, 0x0F, 0, "Cause", NameOf(CauseNames, *octet4 & 0x7F, "Reserved"));
  std::uint8_t number = 5;
  // The first step leaves the cause octet. The printed number counts apart from the offset, so
  // diagnostics start at octet 5 with or without 3a: in 08 03 80 90 41 the 41 lies at offset 4, in
  // 08 04 02 80 A2 10 the 10 lies at offset 5.
  for (++position; position < element.End(); ++position, ++number) {
    const auto diagnostic = element.At(position);
    if (!diagnostic) return;
    PrintField(context, *diagnostic, 0xFF, number, "Diagnostic", context.Scratch("Diagnostic value %x", *diagnostic));
  }
}

void DecodeProgress(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintCodingLocation(context, *octet3, 3);
  // An element of one content octet has a location but no description to read.
  if (element.Length() == 1) return;
  const auto octet4 = element.At(3);
  if (!octet4) return;
  PrintExtensionBit(context, *octet4, 4);
  PrintField(context, *octet4, 0x7F, 0, "Progress descript", NameOf(ProgressDescriptions, *octet4 & 0x7F, "Reserved"));
  DumpRest(context, element, 5);
}

}  // namespace dchmon
