// A command line: at most 255 characters, split at blanks, commas, tabs and
// line feeds into at most 5 tokens; the rest is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace debugmon {

inline constexpr std::size_t kMaxCommandLine = 255;
inline constexpr std::size_t kMaxTokens = 5;

std::vector<std::string> Tokenize(std::string_view line);

// A number with its base taken from the text: hexadecimal after "0x", octal
// after a leading 0, decimal otherwise; text that is no number gives 0.
long CommandNumber(const std::string& text);
// A level: at most 10, a negative number counting as above 10.
unsigned long CommandLevel(const std::string& text);

}  // namespace debugmon
