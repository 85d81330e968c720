/*
 * Folds names one code unit at a time and orders them by the first folded difference; a name that
 * is the beginning of another comes before it.
 */
#include "name_folding.h"

#include <algorithm>

namespace registry {

char16_t UpcaseNameChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  // Latin-1 lower case letters, except the division sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  // The capital of this letter lies outside Latin-1; subtracting 0x20 would give 0xDF, a different
  // letter.
  if (c == 0xFF) return 0x178;
  return c;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char16_t x = UpcaseNameChar(a[i]);
    const char16_t y = UpcaseNameChar(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace registry
