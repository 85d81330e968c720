// One layer-3 message of the D channel: a header line with protocol family,
// message name, direction and call reference; at the deeper details a
// separator and every element, single-octet elements and codeset shifts
// decoded here, variable-length ones by their family's decoders.
#pragma once

#include <cstdint>

#include "lines/byte_view.h"
#include "lines/decoder_context.h"

namespace dchmon {

// message: from the protocol discriminator to the end of the message;
// detail 0 summary, 1 complete, 2 extended; direction 0 sent by the
// terminal, 1 received from the network; line printed after "L".
void DecodeLayer3(DecoderContext& context, ByteView message, std::uint8_t detail, std::uint8_t direction,
                  std::uint8_t line);

}  // namespace dchmon
