#include "ntctl/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace ntctl {

void Fatal(const char* format, ...) {
  // What was printed before the stop reaches its file: a redirected output
  // is buffered whole, and abort drops the buffer.
  std::fflush(nullptr);
  std::fputs("\n*** STOP: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace ntctl
