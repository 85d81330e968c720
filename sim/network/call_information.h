// What the network tells the user of a call it places beyond call control
// proper: display texts and the charges, in the form a network of its kind
// uses. Set per far end or per line; nothing is sent unless asked for.
#pragma once

#include <cstdint>
#include <string>

#include "core/scheduler.h"

namespace sim::network {

enum class ChargingForm : std::uint8_t {
  None,
  DisplayMarks,      // display "DM 2.40": the amount, hundredthsPerUnit a unit
  DisplayFrancs,     // display "FR. 1.20": the units as hundredths
  DisplayN40,        // display "N40*" and the units
  Codeset5,          // codeset-5 element 0x1A: 0xC4, then the units, least significant octet first
  AocCurrency,       // the advice-of-charge currency operations: AOC-D during, AOC-E at the end
  AocUnits,          // the advice-of-charge charging-unit operations: AOC-D during, AOC-E at the end
};

struct CallInformation {
  // Display texts of the caller's ALERTING, CONNECT, an INFORMATION right
  // after it, and DISCONNECT (or the RELEASE answering the caller's own
  // DISCONNECT); empty: none.
  std::string alertingDisplay;
  std::string connectDisplay;
  std::string informationDisplay;
  std::string disconnectDisplay;

  ChargingForm charging = ChargingForm::None;
  // The charge of an answered call: `unitsPerInterval` when it is answered
  // and again at the start of every interval after.
  SimTime interval = 60 * kSecond;
  std::uint32_t unitsPerInterval = 1;
  // The currency forms' price of a unit in hundredths of `currency`.
  std::string currency = "EUR";
  std::uint32_t hundredthsPerUnit = 12;

  bool operator==(const CallInformation&) const = default;
};

}  // namespace sim::network
