// Tags and lengths. A tag code holds the identifier octets left-aligned:
// the first in bits 31..24, the subsequent octets of a high tag number
// below it; a single-octet tag is named by its identifier octet.
#pragma once

#include <cstdint>

#include "ber_buf.h"

namespace dchmon {

using BerTag = std::uint32_t;
using BerLen = std::uint32_t;

inline constexpr BerLen BerIndefiniteLen = 0xFFFFFFFF;

constexpr BerTag TagOf(std::uint8_t identifier) { return BerTag{identifier} << 24; }
inline constexpr BerTag TAG_EOC = 0;
inline constexpr BerTag TAG_BOOLEAN = TagOf(0x01);
inline constexpr BerTag TAG_INTEGER = TagOf(0x02);
inline constexpr BerTag TAG_NULL = TagOf(0x05);
inline constexpr BerTag TAG_OID = TagOf(0x06);
inline constexpr BerTag TAG_ENUMERATED = TagOf(0x0A);
// Bit 6 of the first identifier octet.
inline constexpr BerTag TAG_CONSTRUCTED_BIT = 0x20000000;

// Every decoder adds the octets it consumed to its caller's counter.
BerTag BDecTag(BerBuf& buffer, std::uint32_t& counter);
BerLen BDecLen(BerBuf& buffer, std::uint32_t& counter);
void BDecEoc(BerBuf& buffer, std::uint32_t& counter);

// The end-of-contents test after a tag code 0 under an indefinite length:
// the second octet must be 0.
void BDecEocSecondOctet(BerBuf& buffer, std::uint32_t& counter);

}  // namespace dchmon
