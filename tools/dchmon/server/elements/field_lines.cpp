/*
 * Sends each line of an octet-group decoder straight to the printing functions on the caller's
 * context, which must outlive the object; octet number 0 leaves the number column blank except on
 * extension lines.
 */
#include "field_lines.h"

#include "lines/line_primitives.h"

namespace dchmon {

void DirectFieldLines::Field(std::uint8_t value, std::uint8_t mask, const char* label, const char* text) {
  PrintField(context_, value, mask, 0, label, text);
}

void DirectFieldLines::Extension(std::uint8_t value, std::uint8_t octet) { PrintExtensionBit(context_, value, octet); }

void DirectFieldLines::Spare(std::uint8_t value, std::uint8_t mask) { PrintSpareBits(context_, value, mask, 0); }

void DirectFieldLines::Rest(const Element& element, std::size_t offset) {
  DumpRest(context_, element, static_cast<std::uint8_t>(offset));
}

}  // namespace dchmon
