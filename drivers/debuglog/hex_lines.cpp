#include "hex_lines.h"

#include "trace_sprintf.h"

namespace {

// Letters, figures and most punctuation show as themselves; the rest of
// the printable range below 0x61 above 'Z', and everything from 0x7B, as '.'.
char Shown(UCHAR byte) {
  const bool plain = (byte >= 0x20 && byte <= 0x5A) || (byte >= 0x61 && byte <= 0x7A);
  return plain ? static_cast<char>(byte) : '.';
}

}  // namespace

ULONG FormatHexLine(std::span<char> out, const UCHAR* data, ULONG length, ULONG offset) {
  // The longest line: line break, offset, 16 cells of 3, two blanks, 16
  // characters, line end and NUL.
  char line[2 + 6 + kHexLineBytes * 3 + 2 + kHexLineBytes + 2 + 1];
  ULONG n = 0;
  if (offset == 0) {
    line[n++] = '\r';
    line[n++] = '\n';
  }
  n += TraceSprintf(DebugLogFormatProfile, std::span(line).subspan(n), "%04lx: ", offset);
  for (ULONG i = 0; i < kHexLineBytes; ++i) {
    if (offset + i < length) {
      n += TraceSprintf(DebugLogFormatProfile, std::span(line).subspan(n), "%02x ", ULONG{data[offset + i]});
    } else {
      line[n++] = ' ';
      line[n++] = ' ';
      line[n++] = ' ';
    }
  }
  line[n++] = ' ';
  line[n++] = ' ';
  for (ULONG i = 0; i < kHexLineBytes; ++i) line[n++] = offset + i < length ? Shown(data[offset + i]) : ' ';
  line[n++] = '\r';
  line[n++] = '\n';
  line[n] = '\0';
  return TraceSprintf(DebugLogFormatProfile, out, "%s", line);
}
