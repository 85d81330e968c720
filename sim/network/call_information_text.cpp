/*
 * Turns configuration words into call information settings. ReadCallInformation splits the text at
 * spaces and hands each word with its successor to ReadCallInformationOption, which checks the
 * argument before it stores anything. That result has three outcomes: no value for an unknown
 * option, a message for a bad argument, an empty string for success. The pairs work on a copy,
 * which replaces the caller's settings only when the last pair has been accepted.
 */
#include "call_information_text.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace sim::network {
namespace {

// ChargingForm::None has no word here, so a text can leave charging off but cannot switch it off
// again.
constexpr std::array<std::pair<std::string_view, ChargingForm>, 6> FORMS{{
    {"dm", ChargingForm::DisplayMarks},
    {"fr", ChargingForm::DisplayFrancs},
    {"n40", ChargingForm::DisplayN40},
    {"codeset5", ChargingForm::Codeset5},
    {"aoc-currency", ChargingForm::AocCurrency},
    {"aoc-units", ChargingForm::AocUnits},
}};

// The refusal messages below spell out 32 and 10, so a changed limit needs its message changed
// too.
constexpr std::size_t LONGEST_DISPLAY = 32;
constexpr std::size_t LONGEST_CURRENCY = 10;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal takes its length from `a` alone and would read
// past a shorter `b`.
bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Nine digits at most keep the value at or below 999999999, so the 32-bit sum cannot overflow
// before the range check. Leading zeros count towards the nine; signs and blanks are refused.
std::optional<std::uint32_t> Decimal(std::string_view word, std::uint32_t low, std::uint32_t high) {
  if (word.empty() || word.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

std::string NotFrom(std::string_view option, std::string_view argument, std::uint32_t low, std::uint32_t high) {
  return std::string(option) + " " + Quoted(argument) + " is not from " + std::to_string(low) + " to " +
         std::to_string(high);
}

// Refuses bytes from 0x80 up whether char is signed or not: as negative values they fail the first
// comparison, as large ones the second.
bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// The pointer leads into `information` itself, so the caller can check the argument before it
// writes through it; null means the word names no display text.
std::string* DisplayOf(std::string_view option, CallInformation& information) {
  if (Same(option, "display-alerting")) return &information.alertingDisplay;
  if (Same(option, "display-connect")) return &information.connectDisplay;
  if (Same(option, "display-information")) return &information.informationDisplay;
  if (Same(option, "display-disconnect")) return &information.disconnectDisplay;
  return nullptr;
}

}  // namespace

std::optional<std::string> ReadCallInformationOption(std::string_view option, std::string_view argument,
                                                     CallInformation& information) {
  if (Same(option, "charging")) {
    auto form = std::find_if(FORMS.begin(), FORMS.end(), [&](const auto& f) { return Same(argument, f.first); });
    if (form == FORMS.end()) return "charging " + Quoted(argument) + " is no charging form";
    information.charging = form->second;
  } else if (Same(option, "units")) {
    std::optional<std::uint32_t> units = Decimal(argument, 1, 65535);
    if (!units) return NotFrom(option, argument, 1, 65535);
    information.unitsPerInterval = *units;
  } else if (Same(option, "interval")) {
    std::optional<std::uint32_t> milliseconds = Decimal(argument, 1, 3'600'000);
    if (!milliseconds) return NotFrom(option, argument, 1, 3'600'000);
    information.interval = SimTime{*milliseconds} * kMillisecond;
  } else if (Same(option, "price")) {
    std::optional<std::uint32_t> price = Decimal(argument, 1, 1'000'000);
    if (!price) return NotFrom(option, argument, 1, 1'000'000);
    information.hundredthsPerUnit = *price;
  } else if (Same(option, "currency")) {
    // all_of is true for an empty argument, hence the separate test for emptiness below. Either
    // case passes, and the name is stored as written.
    bool letters = std::all_of(argument.begin(), argument.end(), [](char c) { return Lower(c) >= 'a' && Lower(c) <= 'z'; });
    if (argument.empty() || argument.size() > LONGEST_CURRENCY || !letters)
      return "currency " + Quoted(argument) + " is not 1 to 10 letters";
    information.currency = std::string(argument);
  } else if (std::string* display = DisplayOf(option, information)) {
    if (argument.empty() || argument.size() > LONGEST_DISPLAY || !Printable(argument))
      return std::string(option) + " " + Quoted(argument) + " is not 1 to 32 printable characters";
    *display = std::string(argument);
  } else {
    return std::nullopt;
  }
  return std::string();
}

std::string ReadCallInformation(std::string_view text, CallInformation& information) {
  std::vector<std::string_view> words;
  // Runs of spaces give no empty words. For "a  b" the ends found are 1, 2 and 4: the first yields
  // "a", the second equals its start and is skipped, the third is the text's size and yields "b".
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Starting from the caller's values keeps whatever the text does not mention.
  CallInformation read = information;
  for (std::size_t next = 0; next < words.size(); next += 2) {
    // A last word without a partner gets an empty argument, which every known option refuses, so
    // it is reported by name.
    std::string_view argument = next + 1 < words.size() ? words[next + 1] : std::string_view();
    std::optional<std::string> why = ReadCallInformationOption(words[next], argument, read);
    if (!why) return Quoted(words[next]) + " is no call information option";
    if (!why->empty()) return *why;
  }
  information = read;
  return {};
}

}  // namespace sim::network
