// The B channel's 8 kHz G.711 octets and the linear samples the modems use.
#pragma once

#include <cstdint>
#include <span>

namespace sim::modem {

enum class CodingLaw : std::uint8_t { ALaw, MuLaw };

// `out` must hold as many samples as there are octets.
void G711ToLinear(CodingLaw law, std::span<const std::uint8_t> octets, std::span<std::int16_t> out);
void LinearToG711(CodingLaw law, std::span<const std::int16_t> samples, std::span<std::uint8_t> out);
// The octet of a silent line.
std::uint8_t G711Silence(CodingLaw law);

}  // namespace sim::modem
