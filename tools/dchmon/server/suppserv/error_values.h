// The error code of a Return-error component, local (an INTEGER or
// ENUMERATED) or global (an object identifier), shown by name on the line
// its caller added.
#pragma once

#include "ber/asn_schema.h"

namespace dchmon {

void BDecErrorValueContent(BerBuf& buffer, BerTag tag, BerLen length, void* value, std::uint32_t& counter);

extern const AsnType ErrorValue;
extern const std::span<const ValueName> LocalErrorNames;
extern const std::span<const OidName> GlobalErrorNames;

}  // namespace dchmon
