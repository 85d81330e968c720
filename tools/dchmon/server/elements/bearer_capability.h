// The bearer capability (0x04) and low layer compatibility (0x7C) elements
// of codeset 0, octet group by octet group; the octets only a low layer
// compatibility holds are decoded for 0x7C alone.
#pragma once

#include <cstdint>
#include <span>

#include "lines/code_names.h"
#include "lines/decoder_context.h"
#include "lines/element.h"
#include "elements/field_lines.h"

namespace dchmon {

void DecodeBearerCapability(DecoderContext& context, const Element& element);

// The labels of the fields, in the order the decoder meets them.
struct BearerLabels {
  const char* codingStandard;
  const char* capability;
  const char* negotiation;
  const char* transferMode;
  const char* transferRate;
  const char* structure;
  const char* configuration;
  const char* establishment;
  const char* symmetry;
  const char* transferRate4b;
  const char* layer1Ident;
  const char* layer1Protocol;
  const char* synchronous;
  const char* inBandNegotiation;
  const char* userRate;
  const char* intermediateRate;
  const char* nicOnTx;
  const char* nicOnRx;
  const char* flowControlOnTx;
  const char* flowControlOnRx;
  const char* rateAdaptionHeader;
  const char* multipleFrame;
  const char* modeOfOperation;
  const char* lliNegotiation;
  const char* messageOriginator;
  const char* inOutBandNegotiation;
  const char* unknown5b;
  const char* stopBits;
  const char* dataBits;
  const char* parity;
  const char* duplexMode;
  const char* modemType;
  const char* layer2Ident;
  const char* layer2Protocol;
  const char* layer2Mode;
  const char* q933;
  const char* layer2Option;
  const char* kParameter;
  const char* layer3Ident;
  const char* layer3Protocol;
  const char* layer3Mode;
  const char* layer3Option;
  const char* packetSize;
  const char* packetWindowSize;
};
extern const BearerLabels BearerCapabilityLabels;

// The same decoder with its lines sent elsewhere, under other labels and
// with another user-rate table.
void DecodeBearerCapabilityLines(FieldLines& lines, const BearerLabels& labels, std::span<const CodeName> userRates,
                                 const Element& element);

// By the low 5 bits of the octet.
const char* InfoTransferRateText(std::uint8_t octet);

extern const std::span<const CodeName> Layer1ProtocolNames;
extern const std::span<const CodeName> UserRateNames;
extern const std::span<const CodeName> ModemTypeNames;
extern const std::span<const CodeName> Layer2ProtocolNames;

}  // namespace dchmon
