// Entity 19's gathering of received characters into blocks: a block goes up
// when it is full, or at once when the line has gone idle.
#pragma once

#include "buffer_descriptor.h"
#include "ntdef.h"
#include "soft_framing_state.h"

// BL_DATA_IND with the characters of one receive buffer: true when the
// descriptor now holds a block to post upward, false when it goes back to
// its pool and the characters wait for more.
bool SoftFramingCollect(SoftFramingState& state, BufferDescriptor& descriptor);
