// The receive side: the raw B-channel octets searched for V.110 frame
// alignment, the rate mode followed from the alignment pattern, and the
// start/stop characters taken out of the frames.
#pragma once

#include "buffer_descriptor.h"
#include "ntdef.h"
#include "soft_framing_state.h"

// Decodes `count` raw octets into `output` (room for `count` +
// SOFT_FRAMING_PENDING characters) and answers the number of characters
// written. Only characters of whole frames are delivered: those of a frame
// that breaks never are.
USHORT SoftFramingDecode(const UCHAR* raw, UCHAR* output, USHORT count, SoftFramingState& state);

// The idle flag after n raw octets gave k characters: set when the line
// carried fewer characters than a busy line would.
void SoftFramingSetIdle(SoftFramingState& state, USHORT rawCount, USHORT characters);

// A receive descriptor holding raw octets becomes one holding the
// characters they carry; the idle flag is set from what the line carried.
void SoftFramingDecodeDescriptor(SoftFramingState& state, BufferDescriptor& descriptor);
