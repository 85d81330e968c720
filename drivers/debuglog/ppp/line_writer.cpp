/*
 * Hands each line to the sink as a timed prefix followed by its text, which is either passed
 * through as it stands or first formatted into the sink's line buffer.
 */
#include "line_writer.h"

#include <cstdarg>

#include "trace_sprintf.h"

// A null name gives three blanks and a shorter one is filled up with blanks; the fourth element
// stays NUL. The sink is kept by reference and must outlive the writer.
LineWriter::LineWriter(const char* name, const PppLineSink& sink) : sink(sink) {
  ULONG i = 0;
  for (; name != nullptr && name[i] != '\0' && i < 3; ++i) shortName[i] = name[i];
  for (; i < 3; ++i) shortName[i] = ' ';
}

void LineWriter::DeliverPrefix() {
  TIME_FIELDS time{};
  sink.QueryLocalTime(sink.context, &time);
  std::array<char, 32> prefix;
  TraceSprintf(DebugLogFormatProfile, prefix, "\r\n%s %02d:%02d:%02d,%03d ", shortName.data(),
               LONG{time.Hour}, LONG{time.Minute}, LONG{time.Second}, LONG{time.Milliseconds});
  sink.Deliver(sink.context, prefix.data());
}

void LineWriter::Line(const char* text) {
  DeliverPrefix();
  sink.Deliver(sink.context, text);
}

void LineWriter::LineFormat(const char* format, ...) {
  DeliverPrefix();
  va_list arguments;
  va_start(arguments, format);
  TraceVSprintf(DebugLogFormatProfile, sink.lineBuffer, format, arguments);
  va_end(arguments);
  // An empty line buffer cannot even hold the NUL; deliver an empty text.
  sink.Deliver(sink.context, sink.lineBuffer.empty() ? "" : sink.lineBuffer.data());
}
