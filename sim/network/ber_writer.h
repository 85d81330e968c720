// Basic encoding rules as the network writes its supplementary-service
// operations: tag, definite length and contents, built from the inside out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace sim::network::ber {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t INTEGER = 0x02;
constexpr std::uint8_t NULL_VALUE = 0x05;
constexpr std::uint8_t ENUMERATED = 0x0A;
constexpr std::uint8_t SEQUENCE = 0x30;
// Context-specific tags [n], primitive and constructed.
constexpr std::uint8_t Context(std::uint8_t n) { return static_cast<std::uint8_t>(0x80 | n); }
constexpr std::uint8_t ContextConstructed(std::uint8_t n) { return static_cast<std::uint8_t>(0xA0 | n); }

// One element: `tag`, its length in the short or long form, `contents`.
Bytes Tlv(std::uint8_t tag, const Bytes& contents);
// A constructed element whose contents are `parts` one after the other.
Bytes Constructed(std::uint8_t tag, std::initializer_list<Bytes> parts);
// An INTEGER (or an implicitly tagged one) in the fewest octets of two's complement.
Bytes Integer(std::int64_t value, std::uint8_t tag = INTEGER);
Bytes Text(std::uint8_t tag, std::string_view text);

}  // namespace sim::network::ber
