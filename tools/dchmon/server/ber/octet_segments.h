// A constructed OCTET STRING: its primitive segments are collected in
// place on the segment stack and joined once.
#pragma once

#include <cstdint>

#include "ber_buf.h"
#include "content_decoders.h"
#include "tags.h"

namespace dchmon {

void JoinOctetSegments(BerBuf& buffer, BerLen length, OctetString* value, std::uint32_t& counter);
void BDecConsOctetString(BerBuf& buffer, BerLen length, std::uint32_t& counter);

// The stack's capacity in entries (0 before the first constructed string).
std::size_t OctetSegmentStackCapacity();

}  // namespace dchmon
