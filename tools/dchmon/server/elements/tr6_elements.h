// The elements of the German national protocol 1TR6 field by field at
// decoder detail 1; their texts are German. Charging information also
// serves the Q.931 element 0x02 of codeset 7.
#pragma once

#include <cstdint>
#include <span>

#include "lines/code_names.h"
#include "lines/decoder_context.h"
#include "lines/element.h"

namespace dchmon {

void Decode1tr6Cause(DecoderContext& context, const Element& element);
void Decode1tr6ChannelId(DecoderContext& context, const Element& element);
void Decode1tr6Facilities(DecoderContext& context, const Element& element);
void Decode1tr6UserUser(DecoderContext& context, const Element& element);
void Decode1tr6Service(DecoderContext& context, const Element& element);
void Decode1tr6Charging(DecoderContext& context, const Element& element);
void Decode1tr6Date(DecoderContext& context, const Element& element);
void Decode1tr6FacilitySelect(DecoderContext& context, const Element& element);
void Decode1tr6FacilityStatus(DecoderContext& context, const Element& element);
void Decode1tr6CalledStatus(DecoderContext& context, const Element& element);
void Decode1tr6TransmitAttributes(DecoderContext& context, const Element& element);

// The additional info of the 64 kbit/s data service, shown as octet n.
void Decode1tr6DataInfo(DecoderContext& context, std::uint8_t value, std::uint8_t octet);

// The parameters after octet 6 of a network-specific facilities element,
// by its facility code.
void Tr6BarringParams(DecoderContext& context, const Element& element);
void Tr6DiversionParams(DecoderContext& context, const Element& element);
void Tr6BChannelParams(DecoderContext& context, const Element& element);
void Tr6ServiceChangeParams(DecoderContext& context, const Element& element);
void Tr6TwoSidedChangeParams(DecoderContext& context, const Element& element);
void Tr6CugParams(DecoderContext& context, const Element& element);

struct Tr6Facility {
  std::uint8_t code;
  const char* name;
  ElementDecoder parameters;  // null when the facility has none
};

struct Tr6Service {
  std::uint8_t code;
  const char* name;
  std::span<const CodeName> additionalInfo;  // empty when the service has no table
};

inline constexpr std::uint8_t TR6_SERVICE_DATA_64K = 0x07;

// Null for a code the tables do not list.
const Tr6Facility* FindTr6Facility(std::uint8_t code);
const Tr6Service* FindTr6Service(std::uint8_t code);

extern const std::span<const CodeName> Tr6CauseNames;
extern const std::span<const CodeName> Tr6LocationNames;
extern const std::span<const CodeName> Tr6UserRateNames;
extern const std::span<const CodeName> Tr6ActiveFacilityNames;
extern const std::span<const CodeName> Tr6BarringNames;

}  // namespace dchmon
