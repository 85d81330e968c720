// Single-octet elements (bit 8 set): shifts, congestion level, repeat
// indicator, more data and sending complete. A shift sets the codeset of
// the elements that follow; a locking shift keeps it past the next one.
#pragma once

#include <cstdint>

#include "lines/decoder_context.h"

namespace dchmon {

void DecodeSingleOctetIe(DecoderContext& context, std::uint8_t value, std::uint8_t& codeset, bool& resetFlag);

}  // namespace dchmon
