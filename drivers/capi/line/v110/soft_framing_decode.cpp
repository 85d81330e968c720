/*
 * Finds V.110 frames in received B-channel octets and takes the start/stop characters out of them.
 * SoftFramingDecode gathers raw octets into frame octets as the rate mode asks, and FrameOctet
 * runs each through the sync states and hands data octets to TakeDataBits. Characters are written
 * at once but count only when their frame is whole; until then they can be taken back. Position,
 * half-built characters and rate mode live in SoftFramingState, so the loads of a channel must
 * come in order and with the same state.
 */
#include "soft_framing_decode.h"

#include <cstring>

namespace {

// Sync states.
constexpr USHORT HUNTING = 0;
// A zero octet was seen; octet 5 has yet to confirm that it began a frame.
constexpr USHORT FRAME_START = 1;
constexpr USHORT IN_FRAME = 3;
constexpr USHORT CHECK_32K = 4;
// The repeated pattern was found; the rest of the raw frame is waited out before the mode changes.
constexpr USHORT SECOND_32K = 5;
constexpr USHORT CHECK_16K = 6;
constexpr USHORT SECOND_16K = 7;

// A zero frame octet as 64K mode sees it at the lower rates, where the unused upper bits are 1.
constexpr UCHAR SYNC_32K = 0xF0;
constexpr UCHAR SYNC_16K = 0xFC;

bool GoodEOctet(UCHAR octet) { return octet == 0xFD || octet == 0x01; }

struct Output {
  UCHAR* characters;
  USHORT count;
  USHORT frameStart;  // count when the current frame began
};

// Also takes back characters carried in from the load before, because frameStart is still 0 while
// their frame runs.
void LoseFrame(SoftFramingState& state, Output& out) {
  out.count = out.frameStart;
  state.inCharacter = 0;
  state.syncState = HUNTING;
}

// Bits 1 to 6 hold data, lowest first. Between characters ones are skipped, which covers stop bits
// and an idle line; a 0 is the start bit and the next 8 bits are the character. A character may
// run on into the next octet or frame.
void TakeDataBits(SoftFramingState& state, UCHAR octet, Output& out) {
  for (int b = 1; b <= 6; ++b) {
    const int bit = (octet >> b) & 1;
    if (state.inCharacter == 0) {
      if (bit == 0) {
        state.inCharacter = 1;
        state.shift = 0;
        state.bitCount = 0;
      }
      continue;
    }
    // Each new bit enters at bit 7 and moves down, so the first one ends as bit 0.
    state.shift = static_cast<USHORT>((state.shift >> 1) | (bit << 7));
    if (++state.bitCount == 8) {
      out.characters[out.count++] = static_cast<UCHAR>(state.shift);
      state.inCharacter = 0;
    }
  }
}

// Modes 1 and 2 hunt with a moving alignment and give up after 80 steps.
void Hunt(SoftFramingState& state) {
  if (state.rateMode == V110_MODE_64K) return;
  ++state.hunting;
  const USHORT skipEvery = state.rateMode == V110_MODE_32K ? 24 : 12;
  // Dropping a raw octet tries another alignment. Both 24 and 12 frame octets are more than a
  // frame of 10, so a sync octet has had time to show.
  if (state.hunting % skipEvery == 0) state.skipRaw = 1;
  if (state.hunting >= 80) {
    state.rateMode = V110_MODE_64K;
    state.hunting = 0;
    state.phase = 0;
    state.assembled = 0;
  }
}

void SwitchMode(SoftFramingState& state, USHORT mode) {
  state.rateMode = mode;
  state.phase = 0;
  state.assembled = 0;
  state.hunting = 0;
  state.syncState = HUNTING;
}

void FrameOctet(SoftFramingState& state, UCHAR octet, Output& out) {
  switch (state.syncState) {
    case HUNTING:
      if (octet == 0) {
        state.position = 0;
        state.syncState = FRAME_START;
      } else if (state.rateMode == V110_MODE_64K && octet == SYNC_32K) {
        state.position = 0;
        state.syncState = CHECK_32K;
      } else if (state.rateMode == V110_MODE_64K && octet == SYNC_16K) {
        state.position = 0;
        state.syncState = CHECK_16K;
      } else {
        Hunt(state);
      }
      return;
    case FRAME_START:
      ++state.position;
      // Octets 1 to 4 of this first frame go unread; characters are taken from octet 6 on.
      if (state.position == 5 && GoodEOctet(octet)) {
        ++state.goodFrames;
        state.hunting = 0;
        state.inCharacter = 0;
        out.frameStart = out.count;
        state.syncState = IN_FRAME;
      } else if (state.position >= V110_FRAME_OCTETS - 1) {
        state.syncState = HUNTING;
      }
      return;
    case CHECK_32K:
    case CHECK_16K: {
      ++state.position;
      const bool thirtyTwo = state.syncState == CHECK_32K;
      if (octet == (thirtyTwo ? SYNC_32K : SYNC_16K)) {
        state.syncState = thirtyTwo ? SECOND_32K : SECOND_16K;
      } else if (state.position >= (thirtyTwo ? 19 : 39)) {
        state.syncState = HUNTING;
      }
      return;
    }
    case SECOND_32K:
    case SECOND_16K: {
      ++state.position;
      const bool thirtyTwo = state.syncState == SECOND_32K;
      // With the first sync octet at position 0, a raw frame ends at 19 for 32K and 39 for 16K, so
      // the next raw octet starts a frame in the new mode.
      if (state.position >= (thirtyTwo ? 19 : 39)) {
        SwitchMode(state, thirtyTwo ? V110_MODE_32K : V110_MODE_16K);
      }
      return;
    }
    default:
      break;
  }
  // In frame.
  state.position = static_cast<USHORT>(state.position + 1 == V110_FRAME_OCTETS ? 0 : state.position + 1);
  if (state.position == 0) {
    // The frame before is whole: its characters are kept.
    out.frameStart = out.count;
    // Only the frame now due is lost, as frameStart has already moved past the finished one.
    if (octet != 0) LoseFrame(state, out);
    return;
  }
  if (octet == 0) {
    // A sync octet where none is due starts the frame again.
    out.count = out.frameStart;
    state.inCharacter = 0;
    state.position = 0;
    return;
  }
  if (state.position == 5) {
    if (!GoodEOctet(octet)) LoseFrame(state, out);
    return;
  }
  if ((octet & 1) == 0) {
    LoseFrame(state, out);
    return;
  }
  TakeDataBits(state, octet, out);
}

}  // namespace

USHORT SoftFramingDecode(const UCHAR* raw, UCHAR* output, USHORT count, SoftFramingState& state) {
  Output out{output, 0, 0};
  // Put first with frameStart at 0, so they are kept or dropped together with the rest of their
  // frame.
  for (USHORT i = 0; i < state.pendingCount; ++i) output[out.count++] = state.pending[i];
  state.pendingCount = 0;
  for (USHORT i = 0; i < count; ++i) {
    if (state.skipRaw != 0) {
      state.skipRaw = 0;
      continue;
    }
    const UCHAR octet = raw[i];
    switch (state.rateMode) {
      case V110_MODE_32K:
        // The earlier raw octet gives the lower nibble: F5 then F0 make 05. A lone nibble waits in
        // the state, even across calls.
        state.assembled = static_cast<USHORT>(state.assembled | (octet & 0x0F) << (4 * state.phase));
        if (++state.phase < 2) continue;
        break;
      case V110_MODE_16K:
        state.assembled = static_cast<USHORT>(state.assembled | (octet & 0x03) << (2 * state.phase));
        if (++state.phase < 4) continue;
        break;
      default:
        state.assembled = octet;
        break;
    }
    const auto frameOctet = static_cast<UCHAR>(state.assembled);
    state.phase = 0;
    state.assembled = 0;
    FrameOctet(state, frameOctet, out);
  }
  // Characters of the running frame lie beyond the returned count and are saved for the next call.
  if (state.syncState == IN_FRAME) {
    for (USHORT i = out.frameStart; i < out.count && state.pendingCount < SOFT_FRAMING_PENDING; ++i) {
      state.pending[state.pendingCount++] = output[i];
    }
    return out.frameStart;
  }
  return out.count;
}

void SoftFramingSetIdle(SoftFramingState& state, USHORT rawCount, USHORT characters) {
  // Returning here also keeps a zero out of the remainder below.
  if (rawCount == 0) {
    state.idle = 1;
    return;
  }
  const USHORT limit = state.rateMode == V110_MODE_64K ? 60 : state.rateMode == V110_MODE_32K ? 30 : 15;
  state.idle = 10 * (characters % rawCount) < limit ? 1 : 0;
}

void SoftFramingDecodeDescriptor(SoftFramingState& state, BufferDescriptor& descriptor) {
  USHORT characters = 0;
  USHORT raw = 0;
  while (raw < descriptor.length) {
    const USHORT rest = static_cast<USHORT>(descriptor.length - raw);
    const USHORT load = rest < SOFT_FRAMING_MAX_BATCH ? rest : SOFT_FRAMING_MAX_BATCH;
    const USHORT found = SoftFramingDecode(descriptor.current + raw, state.decoded, load, state);
    // Written behind the raw octets already read; a load is never smaller
    // than the characters it gives.
    const USHORT fits = static_cast<USHORT>(descriptor.capacity - characters);
    std::memcpy(descriptor.buffer + characters, state.decoded, found < fits ? found : fits);
    characters = static_cast<USHORT>(characters + (found < fits ? found : fits));
    raw = static_cast<USHORT>(raw + load);
  }
  // The length must still be the raw count here; it becomes the character count only below.
  SoftFramingSetIdle(state, descriptor.length, characters);
  descriptor.current = descriptor.buffer;
  descriptor.length = characters;
}
