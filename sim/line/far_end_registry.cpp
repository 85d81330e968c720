/*
 * Turns the values under the far-end key into PlacedFarEnd entries and later puts such a list on
 * an exchange. ReadFarEndPlacement walks the values and FarEndOf chooses the reader for each text:
 * fax, then modem, then FarEndText, which splits the text into words and builds a script from
 * them. A faulty value throws out of the whole read, so the caller gets a complete list or none.
 * Place needs nothing from the registry; it creates the modem and fax objects and keeps them in
 * the set.
 */
#include "far_end_registry.h"

#include <optional>
#include <stdexcept>
#include <string_view>

#include "network/call_information_text.h"
#include "network/fax_far_end_text.h"
#include "network/modem_far_end_text.h"
#include "network/q931_codes.h"
#include "ntctl/machine_registry.h"
#include "registry_value_reader.h"

namespace sim::line {
namespace {

constexpr std::u16string_view kFarEndsKey = u"\\Registry\\Machine\\SOFTWARE\\Sorvant\\Simulation\\FarEnds";

using Kind = network::FarEndScript::Kind;

using ProgressIn = network::FarEndScript::ProgressIn;

constexpr std::pair<std::string_view, ProgressIn> kProgressIn[] = {
    {"progress", ProgressIn::Progress}, {"proceeding", ProgressIn::Proceeding}, {"alerting", ProgressIn::Alerting}};

constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {"echo", Kind::AnswerAndEcho}, {"hold", Kind::AnswerAndHold}, {"ring", Kind::RingNoAnswer},
    {"busy", Kind::Busy},          {"congestion", Kind::Congestion}, {"reject", Kind::Reject}};

// Splits at spaces and drops empty pieces, so repeated spaces do no harm: with two spaces in
// "reject  21" the second find returns its own start, nothing is pushed, and the words are
// "reject" and "21". Tabs stay part of a word.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Same(const std::string& a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Nine digits at most keep the value below 1,000,000,000, so the 32-bit arithmetic cannot overflow
// before the range check. Signs and spaces are refused; leading zeros pass, so "007" reads as 7.
std::optional<std::uint32_t> Decimal(const std::string& word, std::uint32_t low, std::uint32_t high) {
  if (word.empty() || word.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

class FarEndText {
 public:
  FarEndText(std::string number, const std::string& text) : number_(std::move(number)), text_(text), words_(Words(text)) {}

  network::FarEndScript Read() {
    network::FarEndScript script;
    // Refuse throws, so words_[0] below is reached with at least one word present.
    if (words_.empty()) Refuse("\"" + text_ + "\" is no far end");
    const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return Same(words_[0], k.first); });
    if (kind == std::end(kKinds)) Refuse("\"" + text_ + "\" is no far end");
    script.kind = kind->second;
    std::size_t next = 1;
    if (script.kind == Kind::Reject) {
      // A missing cause becomes an empty string, which Decimal refuses, so "reject" alone gets the
      // same message as a bad number.
      const std::string cause = next < words_.size() ? words_[next] : "";
      std::optional<std::uint32_t> value = Decimal(cause, 1, 127);
      if (!value) Refuse("rejects with \"" + cause + "\", not a cause from 1 to 127");
      script.cause = static_cast<std::uint8_t>(*value);
      ++next;
    }
    // The refusing kinds take no options: "busy answer-after 10" fails at its second word, while
    // "reject 21" passes because its cause is already consumed and the loop finds nothing left.
    bool takesCalls = script.kind == Kind::AnswerAndEcho || script.kind == Kind::AnswerAndHold ||
                      script.kind == Kind::RingNoAnswer;
    bool causeGiven = false;
    network::CallInformation information;
    bool informed = false;
    // Options come in pairs. An option at the end of the text gets an empty argument, which Number
    // then refuses, so "echo answer-after" is reported and not ignored.
    for (; next < words_.size(); next += 2) {
      const std::string& option = words_[next];
      if (!takesCalls) Refuse("has \"" + option + "\", but a far end that refuses takes no options");
      const std::string argument = next + 1 < words_.size() ? words_[next + 1] : "";
      if (Same(option, "progress")) {
        script.progress.push_back(static_cast<std::uint8_t>(Number(option, argument, 1, 127)));
      } else if (Same(option, "answer-after")) {
        script.answerDelay = Milliseconds(option, argument);
      } else if (Same(option, "clear-after")) {
        script.clearAfter = Milliseconds(option, argument);
      } else if (Same(option, "cause")) {
        script.clearCause = static_cast<std::uint8_t>(Number(option, argument, 1, 127));
        causeGiven = true;
      } else if (Same(option, "echo-delay")) {
        if (script.kind != Kind::AnswerAndEcho) Refuse("has echo-delay, but does not echo");
        script.echoDelay = Milliseconds(option, argument);
      } else if (Same(option, "progress-in")) {
        const auto* where = std::find_if(std::begin(kProgressIn), std::end(kProgressIn),
                                         [&](const auto& p) { return Same(argument, p.first); });
        if (where == std::end(kProgressIn)) Refuse("progress-in \"" + argument + "\" is no message for progress");
        script.progressIn = where->second;
      } else if (std::optional<std::string> why = network::ReadCallInformationOption(option, argument, information)) {
        if (!why->empty()) Refuse(*why);
        informed = true;
      } else {
        Refuse("\"" + option + "\" is no far-end option");
      }
    }
    // The script's information stays unset unless an option filled it, which lets a reader tell
    // "nothing said" from "said with default values".
    if (informed) script.information = information;
    // Checked after the loop so that cause and clear-after may come in either order. Milliseconds
    // accepts nothing below 1, so a zero here means clear-after was not given.
    if (causeGiven && script.clearAfter == 0) Refuse("has a cause but no clear-after");
    return script;
  }

 private:
  [[noreturn]] void Refuse(const std::string& why) const { throw std::invalid_argument("far end " + number_ + ": " + why); }

  std::uint32_t Number(const std::string& option, const std::string& argument, std::uint32_t low, std::uint32_t high) const {
    std::optional<std::uint32_t> value = Decimal(argument, low, high);
    if (!value) {
      Refuse(option + " \"" + argument + "\" is not from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return *value;
  }
  SimTime Milliseconds(const std::string& option, const std::string& argument) const {
    return SimTime{Number(option, argument, 1, 3'600'000)} * kMillisecond;
  }

  std::string number_;
  std::string text_;
  std::vector<std::string> words_;
};

PlacedFarEnd FarEndOf(const registry::Value& value) {
  const std::string number = Narrow(value.name);
  const RegistryValueReader reader("far end " + number);
  if (!AllDigits(value.name)) throw std::invalid_argument("far end " + number + ": is not digits only");
  if (value.type != registry::TypeSz) throw std::invalid_argument("far end " + number + ": is not REG_SZ");
  const std::string text = Narrow(reader.Text(value));
  // The fax and modem forms must be tried first, since FarEndText knows neither word and would
  // refuse them as no far end.
  if (network::IsFaxFarEnd(text)) {
    network::FaxFarEndConfig fax;
    if (std::string why = network::ReadFaxFarEnd(text, fax); !why.empty())
      throw std::invalid_argument("far end " + number + ": " + why);
    return {number, {}, {}, fax};
  }
  if (!network::IsModemFarEnd(text)) return {number, FarEndText(number, text).Read()};
  network::ModemFarEndConfig modem;
  if (std::string why = network::ReadModemFarEnd(text, modem); !why.empty())
    throw std::invalid_argument("far end " + number + ": " + why);
  return {number, {}, modem};
}

}  // namespace

std::vector<PlacedFarEnd> ReadFarEndPlacement() {
  registry::Store& store = ntctl::MachineRegistry();
  registry::KeyHandle key;
  // A missing key is the normal case of a machine without far ends, not an error.
  if (store.OpenKey(kFarEndsKey, key) == registry::Result::NotFound) return {};
  std::vector<PlacedFarEnd> farEnds;
  registry::Value value;
  for (std::size_t index = 0; store.EnumerateValue(key, index, value) == registry::Result::Ok; ++index) {
    farEnds.push_back(FarEndOf(value));
  }
  return farEnds;
}

void FarEndSet::Place(Scheduler& clock, network::Exchange& exchange, const std::vector<PlacedFarEnd>& farEnds) {
  for (const PlacedFarEnd& farEnd : farEnds) {
    if (farEnd.modem) {
      // The exchange gets a reference to the object. Holding it by unique_ptr keeps its address
      // fixed when the vector grows during this loop.
      modems.push_back(std::make_unique<network::ModemFarEnd>(clock, *farEnd.modem));
      const network::ModemFarEnd& modem = *modems.back();
      exchange.AttachFarEnd(farEnd.number, *modems.back());
      // The far end is attached before its own call is scheduled. An empty `calls` means that it
      // just waits to be called.
      if (!farEnd.modem->calls.empty())
        exchange.CallAfter(farEnd.modem->callDelay, farEnd.number, farEnd.modem->calls, modem.BearerCapability());
    } else if (farEnd.fax) {
      faxes.push_back(std::make_unique<network::FaxFarEnd>(clock, *farEnd.fax));
      exchange.AttachFarEnd(farEnd.number, *faxes.back());
    } else {
      exchange.AddFarEnd(farEnd.number, farEnd.script);
    }
  }
}

}  // namespace sim::line
