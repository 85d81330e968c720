// Lines under the trace module's error class: what the kernel reports when
// it drops or refuses work instead of failing silently.
#pragma once

#include "ntdef.h"

inline constexpr ULONG TRACE_CLASS_ERR = 0x10000000;

// Written through the trace module's line output; nothing while the trace
// module is absent.
void TraceError(const char* text);
