/*
 * Packs characters into V.110 frames and queues the resulting line octets in a ring until the
 * transmit FIFO takes them. SoftFramingTxFill drives this: while the ring holds less than one
 * load, it frames the source's head block or, when none waits, adds idle frames. Each step puts
 * characters into slots, builds a whole frame and spreads its octets as the rate mode needs. The
 * state carries txOffset, halfToggle and the ring indexes between calls, so one block may span
 * several FIFO loads.
 */
#include "soft_framing_transmit.h"

namespace {

constexpr UCHAR E_BITS_OCTET = 0xFD;  // leading 1, E1 = 0, E2..E7 = 1
constexpr int NO_CHARACTER = -1;

// The frame octet and bit of data bit D(d + 1): six data bits after the
// leading 1 of octets 1-4 and 6-9.
void SetDataBit(UCHAR* octets, int d, int bit) {
  // Groups from 4 on skip octet 5, which holds the E bits: d = 24 gives group 4, octet 6, position
  // 1. Positions end at 6, so bit 7 stays 0.
  const int group = d / 6;
  const int octet = group < 4 ? group + 1 : group + 2;
  const int position = 1 + d % 6;
  // Bits are set but not cleared here, so the octets must arrive with their data bits at 0.
  if (bit != 0) octets[octet] = static_cast<UCHAR>(octets[octet] | (1 << position));
}

// Four slots of twelve data bits: start bit 0, eight data bits least
// significant first, three stop bits; an empty slot is twelve 1 bits.
void BuildFrame(const int (&slots)[V110_CHARS_PER_FRAME], UCHAR* octets) {
  for (USHORT i = 0; i < V110_FRAME_OCTETS; ++i) octets[i] = 0x01;
  octets[0] = 0x00;
  octets[5] = E_BITS_OCTET;
  for (int slot = 0; slot < V110_CHARS_PER_FRAME; ++slot) {
    const int c = slots[slot];
    for (int b = 0; b < 12; ++b) {
      int bit = 1;
      if (c != NO_CHARACTER && b == 0) bit = 0;
      // Character 0x41 gives 1 at b = 1 and b = 7 and 0 at the other data bits; b = 9 to 11 keep
      // the 1 of the stop bits.
      if (c != NO_CHARACTER && b >= 1 && b <= 8) bit = (c >> (b - 1)) & 1;
      SetDataBit(octets, slot * 12 + b, bit);
    }
  }
}

// Writes frame octets [first, first + count) as the mode's B-channel octets.
void PutOctets(SoftFramingState& state, const UCHAR* octets, USHORT first, USHORT count) {
  UCHAR line[V110_FRAME_OCTETS * 4];
  USHORT at = 0;
  for (USHORT i = first; i < first + count; ++i) {
    const UCHAR o = octets[i];
    switch (state.rateMode) {
      case V110_MODE_32K:
        // Low half first, with the unused upper four bits sent as 1: 0x41 becomes 0xF1, then 0xF4.
        SoftFramingPutWord(line, static_cast<USHORT>((0xF0 | (o & 0x0F)) | (0xF0 | (o >> 4)) << 8), at);
        break;
      case V110_MODE_16K:
        // Two bits per line octet, lowest pair first: 0x41 becomes 0xFD, 0xFC, 0xFC, 0xFD.
        SoftFramingPutWord(line, static_cast<USHORT>((0xFC | (o & 3)) | (0xFC | ((o >> 2) & 3)) << 8), at);
        SoftFramingPutWord(line, static_cast<USHORT>((0xFC | ((o >> 4) & 3)) | (0xFC | (o >> 6)) << 8), at);
        break;
      default:
        line[at++] = o;
        break;
    }
  }
  SoftFramingRingPut(line, state.ring, at, state.ringWrite);
  state.ringFill = static_cast<USHORT>(state.ringFill + at);
}

// Takes up to `most` characters into the slots from `first` on.
void TakeCharacters(const UCHAR* data, USHORT length, USHORT& offset, int (&slots)[V110_CHARS_PER_FRAME],
                    int first, int most) {
  for (int slot = 0; slot < V110_CHARS_PER_FRAME; ++slot) slots[slot] = NO_CHARACTER;
  for (int slot = first; slot < first + most && offset < length; ++slot) slots[slot] = data[offset++];
}

void FrameStep(SoftFramingState& state, const UCHAR* data, USHORT length, USHORT& offset) {
  int slots[V110_CHARS_PER_FRAME];
  UCHAR octets[V110_FRAME_OCTETS];
  switch (state.rateMode) {
    case V110_MODE_16K: {
      const bool second = state.halfToggle != 0;
      // Slots 0 and 1 lie wholly in octets 1 to 4, slots 2 and 3 in octets 6 to 9, so each half
      // frame takes just two characters. Idle steps flip the toggle as well, which keeps the
      // halves alternating on the line.
      TakeCharacters(data, length, offset, slots, second ? 2 : 0, 2);
      BuildFrame(slots, octets);
      PutOctets(state, octets, second ? 5 : 0, 5);
      state.halfToggle = second ? 0 : 1;
      break;
    }
    case V110_MODE_32K:
      TakeCharacters(data, length, offset, slots, 0, V110_CHARS_PER_FRAME);
      BuildFrame(slots, octets);
      PutOctets(state, octets, 0, V110_FRAME_OCTETS);
      break;
    default:
      // One frame goes out even without data; five characters make two frames.
      for (int frame = 0; frame < 3 && (frame == 0 || offset < length); ++frame) {
        TakeCharacters(data, length, offset, slots, 0, V110_CHARS_PER_FRAME);
        BuildFrame(slots, octets);
        PutOctets(state, octets, 0, V110_FRAME_OCTETS);
      }
      break;
  }
}

}  // namespace

void V110FrameOctets(const UCHAR* characters, USHORT count, UCHAR* octets) {
  int slots[V110_CHARS_PER_FRAME];
  for (int slot = 0; slot < V110_CHARS_PER_FRAME; ++slot) {
    slots[slot] = slot < count ? characters[slot] : NO_CHARACTER;
  }
  BuildFrame(slots, octets);
}

bool SoftFramingRoomCheck(const SoftFramingState& state) {
  const USHORT needed = state.rateMode == V110_MODE_64K ? 30 : 20;
  return SOFT_FRAMING_RING - state.ringFill >= needed;
}

// Advances only the index; the caller checks for room beforehand and updates ringFill.
void SoftFramingRingPut(const UCHAR* bytes, UCHAR* ring, USHORT count, USHORT& index) {
  for (USHORT i = 0; i < count; ++i) {
    ring[index] = bytes[i];
    index = static_cast<USHORT>(index == SOFT_FRAMING_RING - 1 ? 0 : index + 1);
  }
}

void SoftFramingRingGet(UCHAR* bytes, const UCHAR* ring, USHORT count, USHORT& index) {
  for (USHORT i = 0; i < count; ++i) {
    bytes[i] = ring[index];
    index = static_cast<USHORT>(index == SOFT_FRAMING_RING - 1 ? 0 : index + 1);
  }
}

void SoftFramingPutWord(UCHAR* buffer, USHORT word, USHORT& position) {
  buffer[position] = static_cast<UCHAR>(word & 0xFF);
  buffer[position + 1] = static_cast<UCHAR>(word >> 8);
  position = static_cast<USHORT>(position + 2);
}

bool SoftFramingFrameData(SoftFramingState& state, const UCHAR* data, USHORT length, USHORT& offset) {
  while (offset < length && SoftFramingRoomCheck(state)) {
    FrameStep(state, data, length, offset);
  }
  return offset >= length;
}

void SoftFramingIdle(SoftFramingState& state) {
  USHORT none = 0;
  const int steps = state.rateMode == V110_MODE_64K ? 3 : 1;
  // With length 0 the null data is not read, and at 64 kbit/s such a step yields a single frame,
  // hence three steps.
  for (int step = 0; step < steps; ++step) FrameStep(state, nullptr, 0, none);
}

void SoftFramingTake(SoftFramingState& state, UCHAR* out, USHORT count) {
  if (count > state.ringFill) count = state.ringFill;
  SoftFramingRingGet(out, state.ring, count, state.ringRead);
  state.ringFill = static_cast<USHORT>(state.ringFill - count);
}

bool SoftFramingTxFrame(SoftFramingState& state, const SoftFramingSource& source) {
  const UCHAR* data = nullptr;
  USHORT length = 0;
  if (!source.head(source.owner, &data, &length)) {
    return false;
  }
  // A block that did not fit stays at the head and resumes at txOffset, which returns to 0 only
  // once the block is used up.
  if (SoftFramingFrameData(state, data, length, state.txOffset)) {
    state.txOffset = 0;
    source.used(source.owner);
  }
  return true;
}

void SoftFramingTxFill(SoftFramingState& state, const SoftFramingSource& source, UCHAR* fifo, USHORT fifoSize) {
  while (state.ringFill < fifoSize) {
    if (!SoftFramingRoomCheck(state) || !SoftFramingTxFrame(state, source)) {
      SoftFramingIdle(state);
    }
  }
  SoftFramingTake(state, fifo, fifoSize);
}
