/*
 * Keeps one constant row per D-channel protocol code and finds a row by comparing codes in table
 * order. The rows are filled by position, so each value must stand where L3Variant declares its
 * member; two swapped bools would still compile.
 */
#include "l3_variant.h"

#include <array>

namespace {

using N = SetupCalledNumber;

// protocol, escaped, codeset 6, octet 6 free, location 7 refused, foreign coding,
// sending complete, SETUP called number, INFORMATION keypad, calling type by length,
// HLC in SETUP, call appearance
constexpr std::array kVariants{
    L3Variant{L3_PROTOCOL_DSS1, false, true, true, false, false, true, N::Element, false, false, true, false},
    L3Variant{L3_PROTOCOL_5ESS, true, false, false, false, true, false, N::KeypadFacility, true, true, false, false},
    L3Variant{L3_PROTOCOL_DMS100, false, false, false, false, true, false, N::WholeElement, true, false, true, false},
    L3Variant{L3_PROTOCOL_NI1, false, false, false, false, true, false, N::KeypadFacility, true, true, true, false},
    L3Variant{L3_PROTOCOL_BLUE_BOOK, false, true, true, false, false, false, N::Element, false, false, true, false},
    L3Variant{L3_PROTOCOL_TPH1962, false, false, false, true, false, false, N::Element, false, false, true, false},
    L3Variant{L3_PROTOCOL_INS64, false, false, false, true, false, false, N::Element, false, false, true, false},
    L3Variant{L3_PROTOCOL_G3_PBX, true, false, false, false, true, false, N::KeypadFacility, true, true, false, true},
    L3Variant{L3_PROTOCOL_5ESS_FAMILY, true, false, false, false, true, false, N::None, false, false, true, false},
};

}  // namespace

// The reference points into static storage, so a caller may keep it.
const L3Variant& L3VariantOf(USHORT protocol) {
  for (const L3Variant& variant : kVariants) {
    if (variant.protocol == protocol) return variant;
  }
  // Reached when no row matches: code 23, for example, passes all nine rows and gets row 0. The
  // protocol 1 row must therefore stay first.
  return kVariants[0];
}
