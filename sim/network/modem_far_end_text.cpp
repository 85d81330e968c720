/*
 * Turns a line of words into a modem far end's settings. The first word names the kind, the second
 * the modulation, and the rest are options in any order, some taking the next word as argument.
 * Values gather in a local configuration that replaces the caller's only after the last check.
 */
#include "modem_far_end_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "far_end_words.h"

namespace sim::network {
namespace {

using modem::CodingLaw;
using modem::Modulation;

// The refusal for a missing protocol lists these names too, so a new row needs that text changed
// as well.
constexpr std::array<std::pair<std::string_view, Modulation>, 4> PROTOCOLS{
    {{"v21", Modulation::V21}, {"v22", Modulation::V22}, {"v22bis", Modulation::V22bis}, {"v23", Modulation::V23}}};
constexpr std::size_t LONGEST_NUMBER = 20;

// An empty word fails, so a missing argument is refused like a wrong one; signs and spaces fail
// too.
bool IsNumber(std::string_view word) {
  return !word.empty() && word.size() <= LONGEST_NUMBER &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Looks no further than the first word: "modem" alone is true here, though ReadModemFarEnd refuses
// it.
bool IsModemFarEnd(std::string_view text) {
  std::vector<std::string_view> words = Words(text);
  return !words.empty() && SameWord(words[0], "modem");
}

std::string ReadModemFarEnd(std::string_view text, ModemFarEndConfig& config) {
  std::vector<std::string_view> words = Words(text);
  if (words.empty() || !SameWord(words[0], "modem")) return "\"" + std::string(text) + "\" is no modem far end";
  if (words.size() < 2) return "a modem far end needs a protocol: v21, v22, v22bis or v23";
  auto protocol = std::find_if(PROTOCOLS.begin(), PROTOCOLS.end(), [&](const auto& p) { return SameWord(words[1], p.first); });
  if (protocol == PROTOCOLS.end()) return "\"" + std::string(words[1]) + "\" is no modem protocol";
  // Starts from the defaults, not from what `config` held before.
  ModemFarEndConfig read;
  read.modem.modulation = protocol->second;
  // Unset differs from answering: the default role depends on whether a number is given, known
  // only after the loop. Of two role words the last holds.
  std::optional<bool> calling;
  bool callDelayGiven = false;
  for (std::size_t next = 2; next < words.size(); ++next) {
    std::string_view word = words[next];
    // Moves `next` on, so the loop does not take the argument for an option. At the end of the
    // text it gives an empty word, which the checks refuse.
    auto argument = [&] { return next + 1 < words.size() ? words[++next] : std::string_view{}; };
    // An option's delay, or why it is refused.
    auto delay = [&](std::string_view option, SimTime& into) -> std::string {
      std::string_view given = argument();
      std::optional<SimTime> value = WordMilliseconds(given);
      if (!value) return std::string(option) + " \"" + std::string(given) + "\" is not from 1 to 3600000";
      into = *value;
      return {};
    };
    if (SameWord(word, "answering")) {
      calling = false;
    } else if (SameWord(word, "calling")) {
      calling = true;
    } else if (SameWord(word, "v42")) {
      read.modem.errorCorrection = true;
    } else if (SameWord(word, "alaw")) {
      read.law = CodingLaw::ALaw;
    } else if (SameWord(word, "ulaw")) {
      read.law = CodingLaw::MuLaw;
    } else if (SameWord(word, "echo")) {
      read.echo = true;
    } else if (SameWord(word, "answer-after")) {
      if (std::string why = delay("answer-after", read.answerDelay); !why.empty()) return why;
    } else if (SameWord(word, "call")) {
      std::string_view number = argument();
      if (!IsNumber(number)) return "call \"" + std::string(number) + "\" is not a number of 1 to 20 digits";
      read.calls = number;
    } else if (SameWord(word, "call-after")) {
      if (std::string why = delay("call-after", read.callDelay); !why.empty()) return why;
      callDelayGiven = true;
    } else {
      return "\"" + std::string(word) + "\" is no modem far-end option";
    }
  }
  // Tested after the loop, so call-after may stand before call.
  if (callDelayGiven && read.calls.empty()) return "call-after without a number to call";
  // "v21 call 4711" gives the calling role, "v21 call 4711 answering" the other.
  read.modem.calling = calling.value_or(!read.calls.empty());
  config = read;
  return {};
}

}  // namespace sim::network
