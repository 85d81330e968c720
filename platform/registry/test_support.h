// Helpers shared by the registry's tests.
#pragma once

#include <cstdio>
#include <string>

#include "registry/store.h"

namespace registry::testing {

inline std::string HexOf(const Bytes& data) {
  std::string out;
  char byte[4];
  for (std::uint8_t b : data) {
    std::snprintf(byte, sizeof byte, "%02x ", b);
    out += byte;
  }
  return out;
}

inline std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace registry::testing
