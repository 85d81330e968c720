// The German national protocol at the edge of a line that speaks it. Its
// messages carry discriminator 0x41 and a message set of their own, the
// service indicator (codeset 6) where DSS1 has the bearer capability, and
// causes of their own coding; the exchange works in DSS1 terms, so a
// message is translated once on the way in and once on the way out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "q931_message.h"

namespace sim::network {

constexpr std::uint8_t PD_1TR6 = 0x41;

// Message types of the 1TR6 message set that differ from DSS1's
constexpr std::uint16_t TR6_CALL_SENT = 0x02;
constexpr std::uint16_t TR6_RELEASE_ACKNOWLEDGE = 0x5A;
constexpr std::uint16_t TR6_FACILITY = 0x60;
constexpr std::uint16_t TR6_STATUS = 0x63;
constexpr std::uint16_t TR6_CONGESTION_CONTROL = 0x69;
constexpr std::uint16_t TR6_INFORMATION = 0x6D;

// Codeset 6: the service indicator (service, additional information)
constexpr std::uint8_t IE6_SERVICE_INDICATOR = 0x01;

// Causes of 1TR6
constexpr std::uint8_t TR6_CAUSE_INVALID_CALL_REFERENCE = 0x01;
constexpr std::uint8_t TR6_CAUSE_BEARER_SERVICE_NOT_IMPLEMENTED = 0x03;
constexpr std::uint8_t TR6_CAUSE_NO_CHANNEL_AVAILABLE = 0x0A;
constexpr std::uint8_t TR6_CAUSE_DESTINATION_NOT_OBTAINABLE = 0x35;
constexpr std::uint8_t TR6_CAUSE_OUT_OF_ORDER = 0x39;
constexpr std::uint8_t TR6_CAUSE_NO_USER_RESPONDING = 0x3A;
constexpr std::uint8_t TR6_CAUSE_USER_BUSY = 0x3B;
constexpr std::uint8_t TR6_CAUSE_CALL_REJECTED = 0x3E;
constexpr std::uint8_t TR6_CAUSE_NETWORK_CONGESTION = 0x59;
constexpr std::uint8_t TR6_CAUSE_LOCAL_PROCEDURE_ERROR = 0x70;
// Location octet: national coding standard, public network
constexpr std::uint8_t TR6_LOCATION_PUBLIC_NETWORK = 0xC4;

struct ServiceIndicator {
  std::uint8_t service = 0;
  std::uint8_t additional = 0;
  bool operator==(const ServiceIndicator&) const = default;
};
// The service a 1TR6 terminal is offered for a bearer capability; nullopt
// when 1TR6 has none for it.
std::optional<ServiceIndicator> ServiceOf(std::span<const std::uint8_t> bearerCapability);

// A message a 1TR6 terminal sent, in DSS1 terms. A 1TR6 type DSS1 has no
// counterpart for becomes a type no DSS1 procedure knows.
Q931Message FromTr6(const Q931Message& message);
// A message of the network for a 1TR6 terminal; nullopt when 1TR6 has no
// such message (PROGRESS, RESTART, ...), which is then not sent.
std::optional<Q931Message> ToTr6(const Q931Message& message);

}  // namespace sim::network
