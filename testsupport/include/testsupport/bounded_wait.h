// A wait of a test on a kernel object, bounded so that a fault ends the
// test instead of hanging it.
#pragma once

#include "nt/ke.h"

namespace testsupport {

// Waits at most 5 s of platform time; true when the object was signalled.
inline bool WaitFor(PVOID object) {
  LARGE_INTEGER timeout;
  timeout.QuadPart = -5LL * 10'000'000;
  return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
}

}  // namespace testsupport
