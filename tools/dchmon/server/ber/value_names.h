// Name tables of the facility decoders: rows of a signed value or an
// object identifier's content octets with a name of up to 25 characters,
// searched from the first row; the first match wins.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace dchmon {

struct ValueName {
  std::int32_t value;
  const char* name;
};

struct OidName {
  std::string_view octets;
  const char* name;
};

const char* LookupValueName(std::span<const ValueName> table, std::int32_t value);
const char* LookupOidName(std::span<const OidName> table, std::span<const std::uint8_t> octets);

}  // namespace dchmon
