/*
 * Linear searches of name tables by number or by octets; both return null when no row matches,
 * otherwise the row's own pointer.
 */
#include "value_names.h"

#include <algorithm>

namespace dchmon {

const char* LookupValueName(std::span<const ValueName> table, std::int32_t value) {
  for (const ValueName& row : table) {
    if (row.value == value) return row.name;
  }
  return nullptr;
}

const char* LookupOidName(std::span<const OidName> table, std::span<const std::uint8_t> octets) {
  for (const OidName& row : table) {
    // Comparing sizes first keeps a prefix from matching. The cast makes octets from 0x80 up
    // compare equal where char is signed.
    if (row.octets.size() == octets.size() &&
        std::equal(octets.begin(), octets.end(), row.octets.begin(),
                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
      return row.name;
    }
  }
  return nullptr;
}

}  // namespace dchmon
