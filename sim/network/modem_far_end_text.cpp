#include "modem_far_end_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace sim::network {
namespace {

using modem::CodingLaw;
using modem::Modulation;

constexpr std::array<std::pair<std::string_view, Modulation>, 4> PROTOCOLS{
    {{"v21", Modulation::V21}, {"v22", Modulation::V22}, {"v22bis", Modulation::V22bis}, {"v23", Modulation::V23}}};

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    std::size_t end = std::min(text.find(' '), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

bool Same(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<SimTime> Milliseconds(std::string_view word) {
  if (word.empty() || word.size() > 7) return std::nullopt;
  SimTime value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 3'600'000) return std::nullopt;
  return value * kMillisecond;
}

}  // namespace

bool IsModemFarEnd(std::string_view text) {
  std::vector<std::string_view> words = Words(text);
  return !words.empty() && Same(words[0], "modem");
}

std::string ReadModemFarEnd(std::string_view text, ModemFarEndConfig& config) {
  std::vector<std::string_view> words = Words(text);
  if (words.empty() || !Same(words[0], "modem")) return "\"" + std::string(text) + "\" is no modem far end";
  if (words.size() < 2) return "a modem far end needs a protocol: v21, v22, v22bis or v23";
  auto protocol = std::find_if(PROTOCOLS.begin(), PROTOCOLS.end(), [&](const auto& p) { return Same(words[1], p.first); });
  if (protocol == PROTOCOLS.end()) return "\"" + std::string(words[1]) + "\" is no modem protocol";
  ModemFarEndConfig read;
  read.modem.modulation = protocol->second;
  for (std::size_t next = 2; next < words.size(); ++next) {
    std::string_view word = words[next];
    if (Same(word, "answering")) {
      read.modem.calling = false;
    } else if (Same(word, "calling")) {
      read.modem.calling = true;
    } else if (Same(word, "v42")) {
      read.modem.errorCorrection = true;
    } else if (Same(word, "alaw")) {
      read.law = CodingLaw::ALaw;
    } else if (Same(word, "ulaw")) {
      read.law = CodingLaw::MuLaw;
    } else if (Same(word, "echo")) {
      read.echo = true;
    } else if (Same(word, "answer-after")) {
      std::string_view argument = next + 1 < words.size() ? words[++next] : std::string_view{};
      std::optional<SimTime> delay = Milliseconds(argument);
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
