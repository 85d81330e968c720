// HDLC frames as the network side puts them on a B channel: opening flag,
// the frame and its FCS with a zero inserted after five ones, closing flag,
// bits least significant first, the last octet filled up with ones (idle).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim::network {

// `badFcs` sends the frame with its FCS inverted, so that every receiver finds it wrong.
std::vector<std::uint8_t> HdlcEncode(std::span<const std::uint8_t> frame, bool badFcs = false);

}  // namespace sim::network
