// The charging information of each form as the network writes it: during
// the call in an INFORMATION or FACILITY message of its own, at its end in
// the clearing message.
#pragma once

#include <cstdint>
#include <vector>

#include "call_information.h"
#include "q931_message.h"

namespace sim::network {

// The message that carries the charges during the call (INFORMATION or FACILITY).
std::uint16_t ChargingMessageType(ChargingForm form);
// Adds the charges so far (`atEnd`: the total at the end of the call) to `message`.
void AddCharging(Q931Message& message, const CallInformation& information, std::uint32_t units, bool atEnd);

// The advice-of-charge operations' codes.
constexpr std::uint8_t AOC_D_CURRENCY = 33;
constexpr std::uint8_t AOC_D_CHARGING_UNIT = 34;
constexpr std::uint8_t AOC_E_CURRENCY = 35;
constexpr std::uint8_t AOC_E_CHARGING_UNIT = 36;
// Facility contents: the remote-operations profile and the invoke of `operation` with `argument`.
std::vector<std::uint8_t> AocFacility(std::uint8_t invokeId, std::uint8_t operation, const std::vector<std::uint8_t>& argument);

// The element the 1TR6-style networks charge with, codeset 5.
constexpr std::uint8_t IE5_CHARGING_INFORMATION = 0x1A;

}  // namespace sim::network
