#include "soft_framing_entity.h"

#include <algorithm>
#include <cstring>

bool SoftFramingCollect(SoftFramingState& state, BufferDescriptor& descriptor) {
  // The buffer holds a block and one batch: the rest after a block is always
  // less than a batch, so nothing is ever cut off.
  const USHORT room = static_cast<USHORT>(sizeof state.accumulation - state.accumulated);
  const USHORT taken = std::min(descriptor.length, room);
  std::memcpy(state.accumulation + state.accumulated, descriptor.current, taken);
  state.accumulated = static_cast<USHORT>(state.accumulated + taken);
  if (state.accumulated < state.blockSize && (state.idle == 0 || state.accumulated == 0)) {
    return false;
  }
  const USHORT block = std::min({state.blockSize, state.accumulated, descriptor.capacity});
  std::memcpy(descriptor.buffer, state.accumulation, block);
  descriptor.current = descriptor.buffer;
  descriptor.length = block;
  state.accumulated = static_cast<USHORT>(state.accumulated - block);
  std::memmove(state.accumulation, state.accumulation + block, state.accumulated);
  return true;
}
