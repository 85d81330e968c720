#include "modem_far_end_text.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "far_end_words.h"

namespace sim::network {
namespace {

using modem::CodingLaw;
using modem::Modulation;

constexpr std::array<std::pair<std::string_view, Modulation>, 4> PROTOCOLS{
    {{"v21", Modulation::V21}, {"v22", Modulation::V22}, {"v22bis", Modulation::V22bis}, {"v23", Modulation::V23}}};

}  // namespace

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
  ModemFarEndConfig read;
  read.modem.modulation = protocol->second;
  for (std::size_t next = 2; next < words.size(); ++next) {
    std::string_view word = words[next];
    if (SameWord(word, "answering")) {
      read.modem.calling = false;
    } else if (SameWord(word, "calling")) {
      read.modem.calling = true;
    } else if (SameWord(word, "v42")) {
      read.modem.errorCorrection = true;
    } else if (SameWord(word, "alaw")) {
      read.law = CodingLaw::ALaw;
    } else if (SameWord(word, "ulaw")) {
      read.law = CodingLaw::MuLaw;
    } else if (SameWord(word, "echo")) {
      read.echo = true;
    } else if (SameWord(word, "answer-after")) {
      std::string_view argument = next + 1 < words.size() ? words[++next] : std::string_view{};
      std::optional<SimTime> delay = WordMilliseconds(argument);
      if (!delay) return "answer-after \"" + std::string(argument) + "\" is not from 1 to 3600000";
      read.answerDelay = *delay;
    } else {
      return "\"" + std::string(word) + "\" is no modem far-end option";
    }
  }
  config = read;
  return {};
}

}  // namespace sim::network
