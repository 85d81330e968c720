// Key and value names compare without regard to case, as the platform
// upcases them; ASCII and Latin-1 letters fold, everything else compares as
// it is.
#pragma once

#include <string_view>

namespace registry {

char16_t UpcaseNameChar(char16_t c);
// <0, 0 or >0, ordering names by their upcased code units.
int CompareNames(std::u16string_view a, std::u16string_view b);
inline bool NamesEqual(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNames(a, b) == 0;
}

struct NameLess {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const { return CompareNames(a, b) < 0; }
};

}  // namespace registry
