// The 16-bit frame check sequence of HDLC: x^16 + x^12 + x^5 + 1, bits taken
// least significant first, preset to ones, sent complemented, low octet first.
#pragma once

#include <cstdint>

namespace sim {

constexpr std::uint16_t kFcs16Init = 0xFFFF;
// What the register holds after a frame whose FCS is right has passed through.
constexpr std::uint16_t kFcs16Good = 0xF0B8;

std::uint16_t Fcs16Update(std::uint16_t fcs, std::uint8_t octet);

}  // namespace sim
