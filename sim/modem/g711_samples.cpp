/*
 * Converts between G.711 octets and linear samples one for one through spandsp, choosing A-law or
 * mu-law by `law`; output beyond the input's length is left untouched.
 */
#include "g711_samples.h"

#include <cassert>
#include <spandsp.h>

namespace sim::modem {

void G711ToLinear(CodingLaw law, std::span<const std::uint8_t> octets, std::span<std::int16_t> out) {
  assert(out.size() >= octets.size());
  for (std::size_t i = 0; i < octets.size(); ++i)
    out[i] = law == CodingLaw::ALaw ? alaw_to_linear(octets[i]) : ulaw_to_linear(octets[i]);
}

void LinearToG711(CodingLaw law, std::span<const std::int16_t> samples, std::span<std::uint8_t> out) {
  assert(out.size() >= samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    out[i] = law == CodingLaw::ALaw ? linear_to_alaw(samples[i]) : linear_to_ulaw(samples[i]);
}

// Linear zero encoded, which is 0xD5 in A-law and 0xFF in mu-law, not a zero octet.
std::uint8_t G711Silence(CodingLaw law) { return law == CodingLaw::ALaw ? linear_to_alaw(0) : linear_to_ulaw(0); }

}  // namespace sim::modem
