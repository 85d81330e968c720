// One line for a PPP frame: protocol, transmit or receive column, and for
// the control protocols the code, identifier and option names; IP frames
// go on to the IP decoder.
#pragma once

#include <cstdint>

#include "lines/byte_view.h"
#include "lines/decoder_context.h"

namespace dchmon {

// frame: from the two-octet protocol field to the end of the traced frame.
// direction 0 = sent by the terminal, 1 = received.
void DecodePpp(DecoderContext& context, ByteView frame, std::uint8_t line, std::uint8_t direction);

}  // namespace dchmon
