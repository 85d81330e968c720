// The D-channel receive assembly of layer 1: inside the interrupt service,
// each FIFO block of a frame goes straight into one stack-pool buffer of 260
// octets; at the frame end the frame, with its receive status, is posted to
// layer 1 on the stack thread.
#pragma once

#include "l1_instance.h"
#include "ntdef.h"

inline constexpr USHORT D_RX_BUFFER = 260;  // the longest frame that arrives whole has 259 octets
inline constexpr USHORT D_RX_BLOCK = 32;

// `frameEnd` 1 on RME, 0 on RPF (a full block). The FIFO is always released.
void IsacReceiveFrame(L1Instance* layer1, ULONG frameEnd);
