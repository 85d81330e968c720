// What layer 1 gives its trace user: activation changes as text and a copy
// of every D-channel frame received and sent.
#pragma once

#include <span>

#include "l1_instance.h"
#include "ntdef.h"

// From the stack pool; the trace user frees it and its data.
struct L1TraceRecord {
  ULONG kind;   // L1_TRACE_FRAME or L1_TRACE_TEXT
  ULONG flags;  // frames: L1_TRACE_SENT or 0; text: 1 activated, 0 deactivated
  ULONG length;
  UCHAR* data;  // a stack-pool block; a text ends with its NUL
};

inline constexpr ULONG L1_TRACE_FRAME = 0;
inline constexpr ULONG L1_TRACE_TEXT = 2;
inline constexpr ULONG L1_TRACE_SENT = 0x80;
inline constexpr ULONG L1_TRACE_RECEIVED = 0;

// Inside SyncCall. Nothing without a trace user; a shortage of stack-pool
// memory, or a full stack ring, costs the trace record only.
void L1TraceActivation(L1Instance* layer1, bool activated);
// The frame is `first` followed by `second` (header and data of a frame sent).
void L1TraceFrame(L1Instance* layer1, ULONG flags, std::span<const UCHAR> first, std::span<const UCHAR> second = {});
