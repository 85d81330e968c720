/*
 * Prints before throwing, because nothing after the throw would run.
 */
#include "decode_abort.h"

#include <cstdio>

namespace dchmon {

void DecodeAbort(int code, const char* message) {
  if (message != nullptr) std::fputs(message, stderr);
  throw DecodeAbortError{code};
}

}  // namespace dchmon
