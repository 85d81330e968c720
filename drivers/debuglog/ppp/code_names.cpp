/*
 * Turns codes into table names, or into a hex form when the table has no row, always bounded by
 * the output span.
 */
#include "code_names.h"

#include "trace_sprintf.h"

void NameOfCode(NameTable names, ULONG first, ULONG value, std::span<char> out) {
  // Testing against first before subtracting keeps the unsigned difference from wrapping.
  if (value >= first && value - first < names.size()) {
    CopyText(out, names[value - first]);
  } else {
    TraceSprintf(DebugLogFormatProfile, out, "?x%02x", value);
  }
}

void CopyText(std::span<char> out, const char* text) {
  TraceSprintf(DebugLogFormatProfile, out, "%s", text);
}
