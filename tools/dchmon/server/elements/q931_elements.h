// The Q.931 information elements of codeset 0, field by field at decoder
// detail 1 (party number, subaddress and call identity also serve 1TR6).
#pragma once

#include <cstdint>
#include <span>

#include "elements/field_lines.h"
#include "lines/code_names.h"
#include "lines/decoder_context.h"
#include "lines/element.h"

namespace dchmon {

void DecodePartyNumber(DecoderContext& context, const Element& element);
void DecodeSubaddress(DecoderContext& context, const Element& element);
void DecodeCallIdentity(DecoderContext& context, const Element& element);
void DecodeCause(DecoderContext& context, const Element& element);
void DecodeChannelId(DecoderContext& context, const Element& element);
void DecodeNetworkFacilities(DecoderContext& context, const Element& element);
void DecodeUserUser(DecoderContext& context, const Element& element);
void DecodeCallState(DecoderContext& context, const Element& element);
void DecodeHighLayerCompat(DecoderContext& context, const Element& element);

struct HighLayerLabels {
  const char* codingStandard;
  const char* interpretation;
  const char* presentation;
  const char* identification;
  const char* extendedIdentification;
};
// The same decoder with its lines sent elsewhere, under other labels.
void DecodeHighLayerCompatLines(FieldLines& lines, const HighLayerLabels& labels, const Element& element);
void DecodeProgress(DecoderContext& context, const Element& element);
void DecodeRestart(DecoderContext& context, const Element& element);
void DecodeNotification(DecoderContext& context, const Element& element);
void DecodeSignal(DecoderContext& context, const Element& element);
void DecodeTransitNetwork(DecoderContext& context, const Element& element);
void DecodeDateTime(DecoderContext& context, const Element& element);
// The one line of a date and time, also the element's line at detail 2.
void PrintDateTimeLine(DecoderContext& context, const Element& element);

// The coding-standard and location octet of cause and progress indicator.
void PrintCodingLocation(DecoderContext& context, std::uint8_t value, std::uint8_t octet);

extern const std::span<const CodeName> LocationNames;
extern const std::span<const CodeName> CauseNames;
extern const std::span<const CodeName> CallStateNames;
extern const std::span<const CodeName> HlcNames;
extern const std::span<const CodeName> ExtendedHlcNames;
extern const std::span<const CodeName> SignalNames;
extern const std::span<const CodeName> UserUserProtocolNames;

}  // namespace dchmon
