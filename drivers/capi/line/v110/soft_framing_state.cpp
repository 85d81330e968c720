#include "soft_framing_state.h"

#include <cstring>

void SoftFramingInit(SoftFramingState& state, USHORT blockSize, USHORT fifoSize) {
  std::memset(&state, 0, sizeof state);
  state.blockSize = blockSize < SOFT_FRAMING_MAX_BLOCK ? blockSize : SOFT_FRAMING_MAX_BLOCK;
  if (fifoSize + 256 <= state.blockSize) {
    state.receiveThreshold = 256;
  } else {
    // A block no larger than a FIFO load is decoded at each load.
    state.receiveThreshold = state.blockSize > fifoSize ? static_cast<USHORT>(state.blockSize - fifoSize) : fifoSize;
  }
}
