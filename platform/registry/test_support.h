// Helpers shared by the registry's tests.
#pragma once

#include <string>

#include "registry/store.h"

namespace registry::testing {

inline std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace registry::testing
