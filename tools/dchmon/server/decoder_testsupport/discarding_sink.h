// A sink for fuzz targets: it reads each line through to its end, so a line
// left without its terminating NUL is found, and keeps nothing.
#pragma once

#include <cstring>

#include "lines/decoder_context.h"

namespace dchmon::testing {

class DiscardingSink : public LineSink {
 public:
  void Line(const char* text) override { length += std::strlen(text); }
  std::size_t length = 0;
};

}  // namespace dchmon::testing
