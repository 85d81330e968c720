/*
 * Formats text into two fixed buffers, cut at 255 characters. They are separate, so a Scratch
 * result can be passed as an argument to Print.
 */
#include "decoder_context.h"

#include <cstdarg>
#include <cstdio>

namespace dchmon {

void DecoderContext::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(line_.data(), line_.size(), format, args);
  va_end(args);
  sink_.Line(line_.data());
}

const char* DecoderContext::Scratch(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(scratch_.data(), scratch_.size(), format, args);
  va_end(args);
  return scratch_.data();
}

}  // namespace dchmon
