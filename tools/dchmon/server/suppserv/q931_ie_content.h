// An [APPLICATION 0] octet string of CCBS and diversion arguments that
// holds Q.931 information elements of the call: bearer capability and low
// layer compatibility, high layer compatibility, and any other element as
// hexadecimal lines.
#pragma once

#include "ber/asn_schema.h"

namespace dchmon {

void BDecQ931IeContent(BerBuf& buffer, BerTag tag, BerLen length, void* value, std::uint32_t& counter);

extern const AsnType Q931InformationElement;

}  // namespace dchmon
