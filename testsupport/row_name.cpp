/*
 * Joins a phrase's words into one name, each word's first letter raised; characters other than
 * letters, digits and underscores only separate words.
 */
#include "testsupport/row_name.h"

#include <cctype>

namespace testsupport {

std::string TestNameOf(std::string_view phrase) {
  std::string name;
  bool wordStart = true;
  for (char c : phrase) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) == 0 && c != '_') {
      wordStart = true;
      continue;
    }
    name.push_back(wordStart ? static_cast<char>(std::toupper(u)) : c);
    wordStart = false;
  }
  return name;
}

}  // namespace testsupport
