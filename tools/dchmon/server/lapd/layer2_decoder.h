// One line for the layer-2 header of a frame: LAPD with its two-octet
// address (SAPI, C/R, TEI) or X.75/LAPB with a one-octet address, the frame
// type and sequence numbers; detail lines for FRMR and TEI management; a
// column header every 16 lines. PPP frames (FF 03) go to the PPP decoder.
#pragma once

#include <cstdint>

#include "lines/byte_view.h"
#include "lines/decoder_context.h"

namespace dchmon {

inline constexpr std::uint8_t LAYER2_MODE_X75 = 0;   // modulo 8, one control octet
inline constexpr std::uint8_t LAYER2_MODE_LAPD = 1;  // modulo 128, two for I and S frames

// Direction 0: sent by the terminal; 1: received from the network.
inline constexpr std::uint8_t DIRECTION_TO_NETWORK = 0;
inline constexpr std::uint8_t DIRECTION_FROM_NETWORK = 1;

// frame: the whole traced frame from its address field; length: the octets
// of it to decode as layer 2 (the header alone when layer 3 follows). A PPP
// frame is decoded to the frame's end whatever length says.
void DecodeLayer2(DecoderContext& context, ByteView frame, std::uint8_t line, std::uint16_t length,
                  std::uint8_t direction, std::uint8_t mode);

}  // namespace dchmon
