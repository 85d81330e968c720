// The fixed layout of a component under a profile other than the
// supplementary services: tag, length and a few known values at fixed
// offsets. Every octet is read through the element, so a component that
// runs past it shows what is there and stops.
#include <cstdio>
#include <optional>

#include "facility_decoder.h"
#include "lines/line_primitives.h"

namespace dchmon {
namespace {

constexpr std::size_t COMPONENT_OFFSET = 3;
constexpr std::uint8_t TAG_INTEGER_OCTET = 0x02;

// The class, form and tag lines of the tag at k and the length lines of
// the octet after it; false when the element ends before either.
bool PrintTagLength(DecoderContext& context, const Element& element, std::size_t k, const char* label) {
  const auto tag = element.At(k);
  if (!tag) return false;
  static constexpr const char* Classes[] = {"Universal", "Application", "Context specific", "Private"};
  PrintField(context, *tag, 0xC0, static_cast<std::uint8_t>(k + 1), "Class", Classes[*tag >> 6]);
  PrintField(context, *tag, 0x20, 0, "Form", (*tag & 0x20) != 0 ? "Constructed" : "Primitive");
  PrintField(context, *tag, 0x1F, 0, "Tag", label);
  const auto length = element.At(k + 1);
  if (!length) return false;
  PrintField(context, *length, 0x80, static_cast<std::uint8_t>(k + 2), "Format of length",
             (*length & 0x80) != 0 ? "Reserved" : "One octet");
  PrintField(context, *length, 0x7F, 0, "Length", context.Scratch("%d octet(s)", *length & 0x7F));
  return true;
}

// A value octet at p shown by its own texts; false when it is not there.
bool PrintValue(DecoderContext& context, const Element& element, std::size_t p, const char* label,
                const char* (*text)(DecoderContext&, std::uint8_t)) {
  const auto value = element.At(p);
  if (!value) return false;
  PrintField(context, *value, 0xFF, static_cast<std::uint8_t>(p + 1), label, text(context, *value));
  return true;
}

const char* ErrorValueText(DecoderContext&, std::uint8_t value) { return value == 1 ? "Not supported" : "Reserved"; }
const char* OperationValueText(DecoderContext&, std::uint8_t value) {
  return value == 1 ? "User-user info" : "Reserved";
}
const char* ServiceText(DecoderContext& context, std::uint8_t value) {
  return value >= 1 && value <= 3 ? context.Scratch("Service %d", value) : "Reserved";
}
const char* PreferredText(DecoderContext&, std::uint8_t value) {
  return value == 0 ? "Service required" : value == 1 ? "Service preferred" : "Reserved";
}

// The invoke identifier at offset 5 as a tag, a length and a block; the
// position after it, or nothing when the element ends first.
std::optional<std::size_t> PrintInvokeIdentifier(DecoderContext& context, const Element& element,
                                                 const char* tagLabel) {
  if (!PrintTagLength(context, element, 5, tagLabel)) return std::nullopt;
  const std::size_t count = *element.At(6) & 0x7F;
  PrintHexBlock(context, element.Range(7, count), "Invoke identifier");
  return 7 + count;
}

std::size_t DecodeFixedReturnResult(DecoderContext& context, const Element& element) {
  if (element.At(5) != TAG_INTEGER_OCTET) return 7;
  return PrintInvokeIdentifier(context, element, "Invoke identifier tag").value_or(element.End());
}

std::size_t DecodeFixedReturnError(DecoderContext& context, const Element& element) {
  const auto afterId = PrintInvokeIdentifier(context, element, "Invoke identifier");
  if (!afterId) return element.End();
  const std::size_t p = *afterId;
  if (!PrintTagLength(context, element, p, "Error value tag")) return element.End();
  if (!PrintValue(context, element, p + 2, "Error value", ErrorValueText)) return element.End();
  return p + 3;
}

std::size_t DecodeFixedInvoke(DecoderContext& context, const Element& element) {
  if (element.At(5) != TAG_INTEGER_OCTET) return 5;
  const auto afterId = PrintInvokeIdentifier(context, element, "Invoke identifier tag");
  if (!afterId) return element.End();
  std::size_t p = *afterId;
  if (element.At(p) == TAG_INTEGER_OCTET) {
    if (!PrintTagLength(context, element, p, "Operation value tag")) return element.End();
    const auto operation = element.At(p + 2);
    if (!PrintValue(context, element, p + 2, "Operation value", OperationValueText)) return element.End();
    p += 3;
    const auto sequence = element.At(p);
    if (operation == 1 && sequence && (*sequence & 0x1F) == 0x10) {
      if (!PrintTagLength(context, element, p, "Sequence tag")) return element.End();
      p += 2;
    }
  }
  if (element.At(p) == 0x81) {
    if (!PrintTagLength(context, element, p, "Service tag")) return element.End();
    if (!PrintValue(context, element, p + 2, "Service", ServiceText)) return element.End();
    p += 3;
  }
  if (element.At(p) == 0x82) {
    if (!PrintTagLength(context, element, p, "Preferred tag")) return element.End();
    if (!PrintValue(context, element, p + 2, "Preferred", PreferredText)) return element.End();
    p += 3;
  }
  return p;
}

}  // namespace

void DecodeFixedComponent(DecoderContext& context, const Element& element) {
  const auto tag = element.At(COMPONENT_OFFSET);
  if (!tag) return;
  static constexpr const char* Components[] = {"Comp. Reserved", "Comp. Invoke", "Comp. Return result",
                                               "Comp. Return error", "Comp. Reject"};
  const std::uint8_t type = *tag & 0x1F;
  PrintTagLength(context, element, COMPONENT_OFFSET, type <= 4 ? Components[type] : Components[0]);
  std::size_t position = 5;
  if (type == 1) position = DecodeFixedInvoke(context, element);
  if (type == 2) position = DecodeFixedReturnResult(context, element);
  if (type == 3) position = DecodeFixedReturnError(context, element);
  if (position < element.End()) PrintHexBlock(context, element.From(position), "Unknown");
}

}  // namespace dchmon
