// Delivers the decoder's lines: each line is the decoder prefix (a line
// break, the first three characters of the component's short name and the
// local time) and then the text, handed to the sink as two pieces.
#pragma once

#include "ppp_decoder.h"

class LineWriter {
 public:
  LineWriter(const char* shortName, const PppLineSink& sink);

  void Line(const char* text);
  // Formats the text into the shared line buffer, cut at its end.
  void LineFormat(const char* format, ...);

 private:
  void DeliverPrefix();

  // Padded to three characters so that lines of every component keep their
  // columns under the column headers.
  std::array<char, 4> shortName{};
  const PppLineSink& sink;
};
