/*
 * Looks up rows of the capture type table by linear search, either by kind or by configuration
 * word.
 */
#include "capture_types.h"

#include <algorithm>

namespace sim::network {
namespace {

constexpr const auto& kTypes = BCHANNEL_CAPTURE_TYPES;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Relies on the table having a row for each enumerator; the reference returned is to that static
// row.
const BChannelCaptureType& CaptureTypeOf(BChannelCapture kind) {
  return *std::find_if(kTypes.begin(), kTypes.end(), [kind](const auto& type) { return type.kind == kind; });
}

std::optional<BChannelCapture> CaptureKindNamed(std::string_view word) {
  for (const BChannelCaptureType& type : kTypes) {
    // The four-iterator form compares lengths too, so "lap" does not match "lapb".
    if (std::equal(word.begin(), word.end(), type.word.begin(), type.word.end(),
                   [](char a, char b) { return Lower(a) == Lower(b); }))
      return type.kind;
  }
  return std::nullopt;
}

}  // namespace sim::network
