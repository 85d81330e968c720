// One variable-length element of a message: its name by codeset and
// identifier, its header lines and decoder at detail 1, or its one summary
// line at detail 2.
#pragma once

#include <cstdint>

#include "lines/decoder_context.h"
#include "lines/element.h"

namespace dchmon {

// Q.931 and CorNet-T.
void DecodeQ931Ie(DecoderContext& context, const Element& element, std::uint8_t codeset);
void Decode1tr6Ie(DecoderContext& context, const Element& element, std::uint8_t codeset);

// The identifier line and, when the message holds it, the length line.
void PrintIeHeader(DecoderContext& context, const Element& element, const char* name);

inline constexpr std::uint8_t FAMILY_1TR6 = 0;
inline constexpr std::uint8_t FAMILY_Q931 = 1;
// The element's line at detail 2, chosen by its identifier in any codeset.
void PrintIeSummary(DecoderContext& context, const Element& element, const char* name, std::uint8_t family);

}  // namespace dchmon
