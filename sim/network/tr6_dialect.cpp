#include "tr6_dialect.h"

#include <array>

#include "q931_elements.h"

namespace sim::network {
namespace {

// A type that no DSS1 procedure knows, for 1TR6 types with no counterpart.
constexpr std::uint16_t MT_NONE = 0x2FF;

struct TypePair {
  std::uint16_t dss1;
  std::uint16_t tr6;
};

// The N1 message set, as far as the network's calls use it.
constexpr std::array<TypePair, 14> TYPES{{
    {MT_ALERTING, 0x01},
    {MT_CALL_PROCEEDING, TR6_CALL_SENT},
    {MT_SETUP, 0x05},
    {MT_CONNECT, 0x07},
    {MT_SETUP_ACKNOWLEDGE, 0x0D},
    {MT_CONNECT_ACKNOWLEDGE, 0x0F},
    {MT_USER_INFORMATION, 0x20},
    {MT_DISCONNECT, 0x45},
    {MT_RELEASE, 0x4D},
    {MT_RELEASE_COMPLETE, TR6_RELEASE_ACKNOWLEDGE},
    {MT_FACILITY, TR6_FACILITY},
    {MT_STATUS, TR6_STATUS},
    {MT_CONGESTION_CONTROL, TR6_CONGESTION_CONTROL},
    {MT_INFORMATION, TR6_INFORMATION},
}};

struct CausePair {
  std::uint8_t dss1;
  std::uint8_t tr6;
};

// The first row with a DSS1 value gives its 1TR6 cause, the first row with
// a 1TR6 value its DSS1 cause. Normal clearing is the empty cause.
constexpr std::array<CausePair, 15> CAUSES{{
    {CAUSE_INVALID_CALL_REFERENCE, TR6_CAUSE_INVALID_CALL_REFERENCE},
    {CAUSE_BEARER_CAPABILITY_NOT_IMPLEMENTED, TR6_CAUSE_BEARER_SERVICE_NOT_IMPLEMENTED},
    {CAUSE_NO_CIRCUIT_AVAILABLE, TR6_CAUSE_NO_CHANNEL_AVAILABLE},
    {CAUSE_CHANNEL_NOT_AVAILABLE, TR6_CAUSE_NO_CHANNEL_AVAILABLE},
    {CAUSE_UNALLOCATED_NUMBER, TR6_CAUSE_DESTINATION_NOT_OBTAINABLE},
    {CAUSE_INCOMPATIBLE_DESTINATION, TR6_CAUSE_DESTINATION_NOT_OBTAINABLE},
    {CAUSE_DESTINATION_OUT_OF_ORDER, TR6_CAUSE_OUT_OF_ORDER},
    {CAUSE_TEMPORARY_FAILURE, TR6_CAUSE_OUT_OF_ORDER},
    {CAUSE_NO_USER_RESPONDING, TR6_CAUSE_NO_USER_RESPONDING},
    {CAUSE_NO_ANSWER, TR6_CAUSE_NO_USER_RESPONDING},
    {CAUSE_USER_BUSY, TR6_CAUSE_USER_BUSY},
    {CAUSE_CALL_REJECTED, TR6_CAUSE_CALL_REJECTED},
    {CAUSE_NON_SELECTED_USER_CLEARING, TR6_CAUSE_CALL_REJECTED},
    {CAUSE_SWITCHING_EQUIPMENT_CONGESTION, TR6_CAUSE_NETWORK_CONGESTION},
    {CAUSE_NORMAL_UNSPECIFIED, TR6_CAUSE_LOCAL_PROCEDURE_ERROR},
}};

struct ServicePair {
  ServiceIndicator service;
  std::array<std::uint8_t, 3> bearer;
  std::uint8_t bearerLength;
};

// Telephony, the analogue services over 3.1 kHz audio, data at 64 kbit/s.
constexpr std::array<ServicePair, 3> SERVICES{{
    {{0x01, 0x01}, {0x80, 0x90, 0xA3}, 3},
    {{0x02, 0x02}, {0x90, 0x90, 0xA3}, 3},
    {{0x07, 0x00}, {0x88, 0x90, 0x00}, 2},
}};

std::uint8_t Tr6CauseOf(std::uint8_t dss1) {
  for (const auto& pair : CAUSES)
    if (pair.dss1 == dss1) return pair.tr6;
  // What 1TR6 cannot say more precisely is a procedure error of the network.
  return TR6_CAUSE_LOCAL_PROCEDURE_ERROR;
}

std::uint8_t Dss1CauseOf(std::uint8_t tr6) {
  for (const auto& pair : CAUSES)
    if (pair.tr6 == tr6) return pair.dss1;
  return CAUSE_NORMAL_UNSPECIFIED;
}

std::vector<std::uint8_t> Tr6Cause(Contents contents) {
  std::optional<Cause> cause = DecodeCause(contents);
  std::uint8_t value = cause ? cause->value : CAUSE_NORMAL_UNSPECIFIED;
  if (value == CAUSE_NORMAL_CLEARING) return {};
  return {static_cast<std::uint8_t>(0x80 | Tr6CauseOf(value)), TR6_LOCATION_PUBLIC_NETWORK};
}

std::vector<std::uint8_t> Dss1Cause(Contents contents) {
  std::uint8_t value = contents.empty() ? CAUSE_NORMAL_CLEARING : Dss1CauseOf(contents[0] & 0x7F);
  return EncodeCause({LOCATION_USER, value, {}});
}

// 1TR6 numbers have no presentation octet.
std::vector<std::uint8_t> Tr6Number(Contents contents) {
  std::optional<PartyNumber> number = DecodePartyNumber(contents);
  if (!number) return {contents.begin(), contents.end()};
  number->presentation.reset();
  return EncodePartyNumber(*number);
}

}  // namespace

std::optional<ServiceIndicator> ServiceOf(std::span<const std::uint8_t> bearerCapability) {
  auto bc = DecodeBearerCapability(bearerCapability);
  if (!bc) return std::nullopt;
  for (const auto& pair : SERVICES)
    if ((pair.bearer[0] & 0x1F) == bc->transferCapability) return pair.service;
  return std::nullopt;
}

Q931Message FromTr6(const Q931Message& message) {
  Q931Message out = message;
  out.pd = PD_Q931;
  out.type = MT_NONE;
  for (const auto& pair : TYPES)
    if (pair.tr6 == message.type) out.type = pair.dss1;
  out.elements.clear();
  for (const auto& element : message.elements) {
    if (element.codeset == 6 && element.id == IE6_SERVICE_INDICATOR && !element.contents.empty()) {
      // An unknown service leaves the SETUP without a bearer capability, which is refused.
      for (const auto& pair : SERVICES)
        if (pair.service.service == element.contents[0])
          out.Add(IE_BEARER_CAPABILITY, {pair.bearer.begin(), pair.bearer.begin() + pair.bearerLength});
    } else if (element.codeset == 0 && element.id == IE_CAUSE) {
      out.Add(IE_CAUSE, Dss1Cause(element.contents));
    } else {
      out.elements.push_back(element);
    }
  }
  return out;
}

std::optional<Q931Message> ToTr6(const Q931Message& message) {
  Q931Message out = message;
  out.pd = PD_1TR6;
  const TypePair* pair = nullptr;
  for (const auto& candidate : TYPES)
    if (candidate.dss1 == message.type) pair = &candidate;
  if (pair == nullptr) return std::nullopt;
  out.type = pair->tr6;
  out.elements.clear();
  for (const auto& element : message.elements) {
    if (element.codeset != 0) {
      out.elements.push_back(element);
      continue;
    }
    switch (element.id) {
      case IE_SENDING_COMPLETE:
      case IE_PROGRESS_INDICATOR:
        break;  // 1TR6 knows neither
      case IE_BEARER_CAPABILITY:
        // A line offers 1TR6 terminals only calls of a service they have.
        if (auto service = ServiceOf(element.contents))
          out.Add(IE6_SERVICE_INDICATOR, {service->service, service->additional}, 6);
        break;
      case IE_CAUSE:
        out.Add(IE_CAUSE, Tr6Cause(element.contents));
        break;
      case IE_CALLING_PARTY_NUMBER:
      case IE_CALLED_PARTY_NUMBER:
        out.Add(element.id, Tr6Number(element.contents));
        break;
      default:
        out.elements.push_back(element);
        break;
    }
  }
  return out;
}

}  // namespace sim::network
