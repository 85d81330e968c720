/*
 * Turns a count of charged units and a call's charging settings into one information element and
 * adds it to a Q.931 message. AddCharging picks the element by the configured form: a display
 * text, a codeset 5 element with the raw count, or a facility with a BER-encoded advice-of-charge
 * invoke. The facility is built from the inside out: the recorded charge, the operation's
 * argument, the invoke, then the profile octet in front. No state is kept between calls, so the
 * count passed in has to be the total so far.
 */
#include "charging_forms.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ber_writer.h"
#include "passed_elements.h"
#include "q931_codes.h"

namespace sim::network {
namespace {

using ber::Bytes;

constexpr std::uint8_t PROFILE_REMOTE_OPERATIONS = 0x91;
constexpr std::uint8_t INVOKE = 0xA1;
constexpr std::uint8_t SUB_TOTAL = 0;
constexpr std::uint8_t MULTIPLIER_ONE_HUNDREDTH = 1;
constexpr std::uint8_t CODESET5_FIRST_OCTET = 0xC4;

// Splits with integer arithmetic, so nothing is rounded; %02 keeps the leading zero, as 105 gives
// "1.05".
std::string Hundredths(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(value / 100),
                static_cast<unsigned long long>(value % 100));
  return text;
}

std::string DisplayText(const CallInformation& information, std::uint32_t units) {
  switch (information.charging) {
    case ChargingForm::DisplayMarks:
      return "DM " + Hundredths(std::uint64_t{units} * information.hundredthsPerUnit);
    case ChargingForm::DisplayFrancs:
      // The units themselves are taken as hundredths here, without hundredthsPerUnit: 2 units give
      // "FR. 0.02".
      return "FR. " + Hundredths(units);
    default:
      return "N40*" + std::to_string(units);
  }
}

Bytes RecordedUnitsList(std::uint32_t units) {
  return ber::Constructed(ber::ContextConstructed(1), {ber::Constructed(ber::SEQUENCE, {ber::Integer(units)})});
}

Bytes RecordedCurrency(const CallInformation& information, std::uint32_t units) {
  // Widened before multiplying, so that a large count does not wrap at 32 bits. The amount stays
  // in hundredths and the multiplier element says so: 2 units at 12 hundredths go out as 24.
  std::int64_t amount = std::int64_t{units} * information.hundredthsPerUnit;
  return ber::Constructed(
      ber::ContextConstructed(1),
      {ber::Text(ber::Context(1), information.currency),
       ber::Constructed(ber::ContextConstructed(2), {ber::Integer(amount, ber::Context(1)),
                                                     ber::Integer(MULTIPLIER_ONE_HUNDREDTH, ber::Context(2))})});
}

std::vector<std::uint8_t> AocOf(const CallInformation& information, std::uint32_t units, bool atEnd) {
  bool currency = information.charging == ChargingForm::AocCurrency;
  Bytes recorded = currency ? RecordedCurrency(information, units) : RecordedUnitsList(units);
  if (atEnd) {
    // The end's argument: a sequence holding the choice of currency or units.
    Bytes argument = ber::Constructed(ber::SEQUENCE, {ber::Constructed(ber::SEQUENCE, {recorded})});
    return AocFacility(2, currency ? AOC_E_CURRENCY : AOC_E_CHARGING_UNIT, argument);
  }
  // Only the charge during the call has the sub-total mark beside it; the final one is wrapped in
  // a further sequence instead.
  Bytes argument =
      ber::Constructed(ber::SEQUENCE, {recorded, ber::Integer(SUB_TOTAL, ber::Context(2))});
  return AocFacility(1, currency ? AOC_D_CURRENCY : AOC_D_CHARGING_UNIT, argument);
}

}  // namespace

std::vector<std::uint8_t> AocFacility(std::uint8_t invokeId, std::uint8_t operation,
                                      const std::vector<std::uint8_t>& argument) {
  Bytes invoke = ber::Constructed(INVOKE, {ber::Integer(invokeId), ber::Integer(operation), argument});
  // The buffer is one octet longer than the invoke and filled with the profile octet; the copy
  // then overwrites all but the first.
  Bytes contents(invoke.size() + 1, PROFILE_REMOTE_OPERATIONS);
  std::copy(invoke.begin(), invoke.end(), contents.begin() + 1);
  return contents;
}

std::uint16_t ChargingMessageType(ChargingForm form) {
  return form == ChargingForm::AocCurrency || form == ChargingForm::AocUnits ? MT_FACILITY : MT_INFORMATION;
}

void AddCharging(Q931Message& message, const CallInformation& information, std::uint32_t units, bool atEnd) {
  switch (information.charging) {
    case ChargingForm::None:
      return;
    case ChargingForm::DisplayMarks:
    case ChargingForm::DisplayFrancs:
    case ChargingForm::DisplayN40: {
      std::string text = DisplayText(information, units);
      AddInOrder(message, {0, IE_DISPLAY, std::vector<std::uint8_t>(text.begin(), text.end())});
      return;
    }
    case ChargingForm::Codeset5:
      // The count goes low octet first in three octets, so 6 units give C4 06 00 00 and bits above
      // the 24th are not sent.
      message.Add(IE5_CHARGING_INFORMATION,
                  {CODESET5_FIRST_OCTET, static_cast<std::uint8_t>(units), static_cast<std::uint8_t>(units >> 8),
                   static_cast<std::uint8_t>(units >> 16)},
                  5);
      return;
    case ChargingForm::AocCurrency:
    case ChargingForm::AocUnits:
      AddInOrder(message, {0, IE_FACILITY, AocOf(information, units, atEnd)});
      return;
  }
}

}  // namespace sim::network
