// The software framing state of a B channel in V.110 mode: the receive sync
// hunter and character assembly, the transmit ring, and the accumulation of
// received characters into blocks.
#pragma once

#include "ntdef.h"

inline constexpr USHORT V110_FRAME_OCTETS = 10;
inline constexpr USHORT V110_CHARS_PER_FRAME = 4;
inline constexpr USHORT SOFT_FRAMING_RING = 160;
// A frame's 48 data bits hold at most five start/stop characters.
inline constexpr USHORT SOFT_FRAMING_PENDING = 8;

// Rate modes: the intermediate rate and how frame bits sit in B-channel
// octets.
inline constexpr USHORT V110_MODE_64K = 0;  // 8 frame bits an octet
inline constexpr USHORT V110_MODE_32K = 1;  // 4, in bits 0-3, bits 4-7 = 1
inline constexpr USHORT V110_MODE_16K = 2;  // 2, in bits 0-1, bits 2-7 = 1

// The largest block a channel delivers, and the most characters one receive
// buffer can hold (a raw octet carries less than one character).
inline constexpr USHORT SOFT_FRAMING_MAX_BLOCK = 2048;
inline constexpr USHORT SOFT_FRAMING_MAX_BATCH = 2048;

struct SoftFramingState {
  // Receive.
  USHORT syncState;
  USHORT goodFrames;
  USHORT position;  // of the current frame octet within its frame
  USHORT inCharacter;
  USHORT shift;
  USHORT bitCount;
  USHORT phase;  // raw octets gathered into the current frame octet
  USHORT assembled;
  USHORT hunting;
  USHORT skipRaw;  // one raw octet to drop, moving the nibble or pair alignment
  USHORT rateMode;  // shared with transmit
  // Characters of the frame still running when a raw buffer ended: kept
  // until the frame is whole.
  UCHAR pending[SOFT_FRAMING_PENDING];
  USHORT pendingCount;
  // Transmit.
  USHORT halfToggle;  // 16 kbit/s: which half frame comes next
  UCHAR ring[SOFT_FRAMING_RING];
  USHORT ringWrite;
  USHORT ringRead;
  USHORT ringFill;
  USHORT txOffset;  // how far the block at the head of the queue is framed
  // Delivery.
  UCHAR decoded[SOFT_FRAMING_MAX_BATCH + SOFT_FRAMING_PENDING];
  UCHAR accumulation[SOFT_FRAMING_MAX_BLOCK + SOFT_FRAMING_MAX_BATCH];
  USHORT accumulated;
  USHORT idle;
  USHORT receiveThreshold;
  USHORT blockSize;
};

// Clears the state; the receive threshold follows from the block size (the
// channel's maxFrame) and the FIFO transfer size.
void SoftFramingInit(SoftFramingState& state, USHORT blockSize, USHORT fifoSize);
