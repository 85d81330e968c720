/*
 * Each append writes from length onward, over the previous NUL, and ends the text again. The two
 * character loops stop at 199, one short of Capacity, which leaves room for that NUL.
 */
#include "decoder_text.h"

#include <cstdarg>
#include <span>

#include "trace_sprintf.h"

void DecoderText::Append(const char* piece) {
  while (*piece != '\0' && length < Capacity - 1) text[length++] = *piece++;
  text[length] = '\0';
}

void DecoderText::AppendFormat(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The result moves length forward, so it has to be the count of characters stored, without the
  // NUL.
  length += TraceVSprintf(DebugLogFormatProfile, std::span<char>(text).subspan(length), format,
                          arguments);
  va_end(arguments);
}

void DecoderText::AppendBytes(FrameReader bytes) {
  for (ULONG i = 0; i < bytes.Size() && length < Capacity - 1; ++i) {
    const UCHAR c = *bytes.U8(i);
    if (c == 0) break;
    text[length++] = static_cast<char>(c);
  }
  text[length] = '\0';
}
