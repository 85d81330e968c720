/*
 * Builds each element by wrapping finished contents, so every length is known when it is written
 * and nothing is patched afterwards.
 */
#include "ber_writer.h"

namespace sim::network::ber {

Bytes Tlv(std::uint8_t tag, const Bytes& contents) {
  Bytes out{tag};
  std::size_t length = contents.size();
  // Up to 127 the length is one octet; above that, 0x80 plus the number of length octets comes
  // first, so 300 is written 82 01 2C.
  if (length < 0x80) {
    out.push_back(static_cast<std::uint8_t>(length));
  } else {
    Bytes octets;
    for (std::size_t rest = length; rest != 0; rest >>= 8) octets.insert(octets.begin(), static_cast<std::uint8_t>(rest));
    out.push_back(static_cast<std::uint8_t>(0x80 | octets.size()));
    out.insert(out.end(), octets.begin(), octets.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes Constructed(std::uint8_t tag, std::initializer_list<Bytes> parts) {
  Bytes contents;
  for (const Bytes& part : parts) contents.insert(contents.end(), part.begin(), part.end());
  return Tlv(tag, contents);
}

Bytes Integer(std::int64_t value, std::uint8_t tag) {
  Bytes octets;
  // Octets are dropped from the top while the next one carries the sign.
  for (int shift = 56; shift >= 0; shift -= 8) octets.push_back(static_cast<std::uint8_t>(value >> shift));
  std::size_t first = 0;
  // A top octet goes only if the next one keeps the sign: 127 becomes 7F, 128 stays 00 80, -1
  // becomes FF. The last octet is kept, so 0 becomes 00.
  while (first + 1 < octets.size() &&
         ((octets[first] == 0x00 && !(octets[first + 1] & 0x80)) || (octets[first] == 0xFF && (octets[first + 1] & 0x80))))
    ++first;
  return Tlv(tag, Bytes(octets.begin() + static_cast<std::ptrdiff_t>(first), octets.end()));
}

Bytes Text(std::uint8_t tag, std::string_view text) { return Tlv(tag, Bytes(text.begin(), text.end())); }

}  // namespace sim::network::ber
