// The transmit side: characters packed as start/stop characters into 80-bit
// frames, written for the rate mode into the 160-byte ring as 16-bit words.
#pragma once

#include "ntdef.h"
#include "soft_framing_state.h"

// The ten frame octets carrying up to four characters (missing ones are
// sent as twelve 1 bits); S and X bits 0, E bits 0111111.
void V110FrameOctets(const UCHAR* characters, USHORT count, UCHAR* octets);

// Whether the ring has room for the next step: 30 bytes at 64 kbit/s (three
// frames), 20 at 32 and 16 kbit/s.
bool SoftFramingRoomCheck(const SoftFramingState& state);

void SoftFramingRingPut(const UCHAR* bytes, UCHAR* ring, USHORT count, USHORT& index);
void SoftFramingRingGet(UCHAR* bytes, const UCHAR* ring, USHORT count, USHORT& index);
void SoftFramingPutWord(UCHAR* buffer, USHORT word, USHORT& position);

// Frames characters from `data` while the ring has room; `offset` is how far
// the block has been framed. Returns whether the block is used up.
bool SoftFramingFrameData(SoftFramingState& state, const UCHAR* data, USHORT length, USHORT& offset);

// One step of idle frames: three frames at 64 kbit/s, one frame at 32, one
// half frame at 16.
void SoftFramingIdle(SoftFramingState& state);

// Takes `count` bytes off the ring for the transmit FIFO.
void SoftFramingTake(SoftFramingState& state, UCHAR* out, USHORT count);

// The send blocks waiting on the channel, as the framing takes them.
struct SoftFramingSource {
  void* owner;
  // The data of the block at the head of the transmit queue; false when
  // none waits.
  bool (*head)(void* owner, const UCHAR** data, USHORT* length);
  // The head block is used up: taken off the queue and confirmed upward.
  void (*used)(void* owner);
};

// Frames the head block as far as the ring allows; answers whether a block
// was being framed.
bool SoftFramingTxFrame(SoftFramingState& state, const SoftFramingSource& source);

// Fills the ring to at least one FIFO load, with data while there is some
// and idle frames otherwise, and takes the load off it into `fifo`.
void SoftFramingTxFill(SoftFramingState& state, const SoftFramingSource& source, UCHAR* fifo, USHORT fifoSize);
