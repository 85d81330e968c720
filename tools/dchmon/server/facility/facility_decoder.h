// The Facility element (codeset 0, 0x1C) at decoder detail 1: the ROSE
// components of the supplementary-service profile into a line list printed
// when the element is done, the fixed layout for any other profile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ber/fac_lines.h"
#include "lines/decoder_context.h"
#include "lines/element.h"

namespace dchmon {

void DecodeFacility(DecoderContext& context, const Element& element);

// Decodes the components in the element's octets offset .. offset +
// length - 1 into the list; on the first error the lines decoded so far
// stay, followed by "Error decoding FAC" and the whole element in hex.
// 0 decoded, 1 failed.
int FacilityDecode(FacLineList& list, const Element& element, std::size_t offset, std::size_t length);

// The fixed-layout component at offset 3 and whatever follows it.
void DecodeFixedComponent(DecoderContext& context, const Element& element);

}  // namespace dchmon
