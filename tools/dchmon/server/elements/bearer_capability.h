// The bearer capability (0x04) and low layer compatibility (0x7C) elements
// of codeset 0, octet group by octet group; the octets only a low layer
// compatibility holds are decoded for 0x7C alone.
#pragma once

#include <cstdint>
#include <span>

#include "lines/code_names.h"
#include "lines/decoder_context.h"
#include "lines/element.h"

namespace dchmon {

void DecodeBearerCapability(DecoderContext& context, const Element& element);

// By the low 5 bits of the octet.
const char* InfoTransferRateText(std::uint8_t octet);

extern const std::span<const CodeName> Layer1ProtocolNames;
extern const std::span<const CodeName> UserRateNames;
extern const std::span<const CodeName> ModemTypeNames;
extern const std::span<const CodeName> Layer2ProtocolNames;

}  // namespace dchmon
