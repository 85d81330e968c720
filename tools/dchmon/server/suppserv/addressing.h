// The addressing types the operations name parties with.
#pragma once

#include "ber/asn_schema.h"

namespace dchmon {

extern const AsnType PartyNumber;
extern const AsnType PartySubaddress;
extern const AsnType Address;
extern const AsnType PresentedAddressScreened;
extern const AsnType PresentedNumberUnscreened;

extern const std::span<const ValueName> PublicTypeOfNumberNames;
extern const std::span<const ValueName> PrivateTypeOfNumberNames;
extern const std::span<const ValueName> ScreeningIndicatorNames;

// A type inside an explicit context tag, held by its one element.
constexpr AsnType ExplicitType(std::span<const AsnElement> inner, std::uint8_t innerTag = 0,
                               const char* ownLine = nullptr) {
  return AsnType{.name = "explicit", .content = BDecExplicitContent, .elements = inner, .ownLine = ownLine,
                 .innerTag = innerTag};
}

}  // namespace dchmon
