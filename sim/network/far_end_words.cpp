/*
 * Splits configuration text into words and reads single words as bounded numbers or delays. Bad
 * input gives an empty optional, never an exception. The words are views into the caller's text,
 * which must outlive them.
 */
#include "far_end_words.h"

#include <algorithm>

namespace sim::network {

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    // For the last word find gives npos, which min turns into the remaining length; remove_prefix
    // would be undefined with more.
    std::size_t end = std::min(text.find(' '), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

bool SameWord(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<long> WordNumber(std::string_view word, long low, long high) {
  // Nine digits reach at most 999999999, which fits a 32-bit long, so the sum below cannot
  // overflow.
  if (word.empty() || word.size() > 9) return std::nullopt;
  long value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<SimTime> WordMilliseconds(std::string_view word) {
  std::optional<long> value = WordNumber(word, 1, 3'600'000);
  if (!value) return std::nullopt;
  return SimTime{*value} * kMillisecond;
}

}  // namespace sim::network
