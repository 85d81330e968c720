// Buffers that the string routines allocate for their callers come from
// paged pool under one tag, as the platform's do; RtlFree*String frees them.
#pragma once

#include "nt/ex.h"

inline constexpr ULONG kRtlStringTag = MakePoolTag("Strg");
