// The D-channel frames between layer 1 and the LAPD links: a frame to send,
// handed to layer 1 which owns it from then on, and a frame received, with
// the status of its reception.
#pragma once

#include "ntdef.h"

inline constexpr ULONG D_FRAME_HEADER_MAX = 12;

// From the stack pool; layer 1 frees it with its data once it is sent or
// discarded.
struct DFrameTx {
  DFrameTx* prev;  // queue links, set by layer 1
  DFrameTx* next;
  USHORT priority;  // 1 = priority class 2 (AR10 before the frame), else class 1 (AR8)
  USHORT link;      // instance id of the sending link
  USHORT headerLength;
  UCHAR header[D_FRAME_HEADER_MAX];  // address and control, sent first
  USHORT dataLength;
  UCHAR* data;  // a stack-pool block of its own; may be null without data
};

// Receive status bits.
inline constexpr USHORT D_RX_DISCARDING = 0x01;  // the rest of the frame is being dropped (assembly only)
inline constexpr USHORT D_RX_TOO_LONG = 0x02;    // cut at the buffer size
inline constexpr USHORT D_RX_OVERFLOW = 0x04;    // receive data overflow
inline constexpr USHORT D_RX_CRC_ERROR = 0x08;
inline constexpr USHORT D_RX_ABORTED = 0x10;

// From the stack pool; its receiver frees it and its octets.
struct DFrameRx {
  USHORT source;  // the layer-1 instance, in the copies handed to the links
  USHORT status;  // 0 = good
  USHORT length;
  USHORT reserved[3];  // neither set nor read
  UCHAR* octets;       // a stack-pool block
};
