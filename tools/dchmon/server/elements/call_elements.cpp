// Call state, notification, signal, date and time, user-user and high
// layer compatibility.
#include "field_texts.h"
#include "lines/line_primitives.h"
#include "q931_elements.h"

namespace dchmon {
namespace {

// Codes missing here are printed as Reserved by the lookup in DecodeNotification.
constexpr CodeName NotificationDescriptions[] = {
    {0, "User suspended"}, {1, "User resumed"}, {2, "Bearer service change"}};

// The two ranges from 0x40 to 0x4F also meet the 0x10 test, so they must be taken out before it.
// 0x45 gives National use and 0x20 the X.25 text, while 0x09 to 0x0F and 0xFF fit no range and
// fall through to the last line.
const char* UserUserProtocolText(std::uint8_t octet) {
  if (octet <= 0x08) return NameOf(UserUserProtocolNames, octet, "Reserved");
  if (octet >= 0x40 && octet <= 0x47) return "National use";
  if (octet >= 0x48 && octet <= 0x4F) return "Reserved for ETSI use";
  if (octet >= 0x10 && octet != 0xFF) return "Reserved for layer 3 X.25";
  return "Reserved";
}

}  // namespace

void DecodeCallState(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  // This octet carries no extension bit: 0x8A splits into 2, National Standard, and the state
  // 0x0A, Active.
  PrintField(context, *octet3, 0xC0, 3, "Coding standard", CodingStandardText(*octet3 >> 6));
  PrintField(context, *octet3, 0x3F, 0, "Call state value", NameOf(CallStateNames, *octet3 & 0x3F, "Reserved"));
  DumpRest(context, element, 4);
}

void DecodeNotification(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintExtensionBit(context, *octet3, 3);
  PrintField(context, *octet3, 0x7F, 0, "Notification descr",
             NameOf(NotificationDescriptions, *octet3 & 0x7F, "Reserved"));
  DumpRest(context, element, 4);
}

void DecodeSignal(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  // Bit 3 is clear throughout this range, so the mask leaves a pattern of 0 to 7; 0x41 prints
  // pattern 1.
  const char* text = *octet3 >= 0x40 && *octet3 <= 0x47 ? context.Scratch("Alerting on - pattern %.1d", *octet3 & 0x0F)
                                                        : NameOf(SignalNames, *octet3, "Reserved");
  PrintField(context, *octet3, 0xFF, 3, "Signal", text);
  DumpRest(context, element, 4);
}

void PrintDateTimeLine(DecoderContext& context, const Element& element) {
  const ByteView fields = element.Range(2, 5);
  // The dereferences below need all five octets, so a shorter element prints no line.
  if (fields.Size() < 5) return;
  // The octets hold year, month, day, hour and minute in plain binary and are printed day first:
  // 62 0C 18 0E 1E becomes 24.12.98-14:30. The bit column shows the year octet alone.
  PrintField(context, *fields.At(0), 0xFF, 3, "Date and time",
             context.Scratch("%02d.%02d.%02d-%02d:%02d", *fields.At(2), *fields.At(1), *fields.At(0), *fields.At(3),
                             *fields.At(4)));
}

void DecodeDateTime(DecoderContext& context, const Element& element) {
  PrintDateTimeLine(context, element);
  // PrintDateTimeLine reports no result, so the size is tested again to end a short element
  // without a dump.
  if (element.Range(2, 5).Size() < 5) return;
  // The octet at offset 7, the seconds, is passed over without a line of its own.
  DumpRest(context, element, 8);
}

void DecodeUserUser(DecoderContext& context, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  PrintField(context, *octet3, 0xFF, 3, "Protocol discriminator", UserUserProtocolText(*octet3));
  // The heading is printed even when no octet follows the discriminator.
  PrintHexBlock(context, element.From(3), "User information");
}

void DecodeHighLayerCompatLines(FieldLines& lines, const HighLayerLabels& labels, const Element& element) {
  const auto octet3 = element.At(2);
  if (!octet3) return;
  lines.Extension(*octet3, 3);
  // The shift leaves the extension bit above the code, and CodingStandardText masks it off: 0x91
  // gives 4, then 0, CCITT.
  lines.Field(*octet3, 0x60, labels.codingStandard, CodingStandardText(*octet3 >> 5));
  lines.Field(*octet3, 0x1C, labels.interpretation, ((*octet3 >> 2) & 7) == 4 ? "First hlc id used" : "Reserved");
  lines.Field(*octet3, 0x03, labels.presentation, (*octet3 & 0x03) == 1 ? "High layer prot. profile" : "Reserved");
  if (element.Length() == 1) return;
  const auto octet4 = element.At(3);
  if (!octet4) return;
  lines.Extension(*octet4, 4);
  lines.Field(*octet4, 0x7F, labels.identification, NameOf(HlcNames, *octet4 & 0x7F, "Reserved"));
  std::uint8_t position = 4;
  // An element that ends with octet 4 stops here, even if its extension bit announces a 4a.
  if (position >= element.End()) return;
  if ((*octet4 & 0x80) == 0) {
    const auto octet4a = element.At(4);
    if (!octet4a) return;
    lines.Extension(*octet4a, 0x14);
    lines.Field(*octet4a, 0x7F, labels.extendedIdentification, NameOf(ExtendedHlcNames, *octet4a & 0x7F, "Reserved"));
    position = 5;
  }
  lines.Rest(element, position);
}

void DecodeHighLayerCompat(DecoderContext& context, const Element& element) {
  static constexpr HighLayerLabels Labels{"Coding standard", "Interpretation", "Presentation method",
                                          "HLC Identification", "Extended HLC Ident"};
  DirectFieldLines lines(context);
  DecodeHighLayerCompatLines(lines, Labels, element);
}

}  // namespace dchmon
