// Name tables: rows {code, name} searched from the first row; the first row
// with the code wins, and a code that no row holds gives the table's
// closing text.
#pragma once

#include <span>

namespace dchmon {

struct CodeName {
  unsigned code;
  const char* name;
};

inline const char* NameOf(std::span<const CodeName> table, unsigned code, const char* closing) {
  for (const CodeName& row : table) {
    if (row.code == code) return row.name;
  }
  return closing;
}

}  // namespace dchmon
