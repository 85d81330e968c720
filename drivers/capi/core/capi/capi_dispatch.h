// The message layer's entry: every put reaches its handler here by its
// command word.
#pragma once

#include "ntdef.h"

// `length` readable bytes hold the message. Unknown ApplID 0x1101, a word
// the driver does not handle 0x1106; else the handler's answer. Every
// dispatch ends by kicking the stack thread and the connection workers.
USHORT CapiPutMessage(USHORT applId, const UCHAR* message, USHORT length);
