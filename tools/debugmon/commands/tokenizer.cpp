/*
 * Splits a command line into a bounded list of words and turns single words into numbers or
 * limited levels, keeping no state between calls.
 */
#include "commands/tokenizer.h"

#include <cstdlib>

namespace debugmon {

std::vector<std::string> Tokenize(std::string_view line) {
  constexpr std::string_view kSeparators = " ,\t\n";
  line = line.substr(0, kMaxCommandLine);
  std::vector<std::string> tokens;
  std::size_t position = line.find_first_not_of(kSeparators);
  while (position != std::string_view::npos && tokens.size() < kMaxTokens) {
    const std::size_t end = line.find_first_of(kSeparators, position);
    // For the last token `end` is npos; substr then stops at the end of the line, and the next
    // search from npos finds nothing, which ends the loop.
    tokens.emplace_back(line.substr(position, end - position));
    position = line.find_first_not_of(kSeparators, end);
  }
  return tokens;
}

long CommandNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 0); }

unsigned long CommandLevel(const std::string& text) {
  const long level = CommandNumber(text);
  return level < 0 || level > 10 ? 10 : static_cast<unsigned long>(level);
}

}  // namespace debugmon
