// Command lines as the C runtime splits them into argv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace machine {

// The program's word: up to the first blank, or between quotes when it
// starts with one.
std::string ProgramWord(std::string_view commandLine, std::size_t& end);

// The words after the program's: blanks separate them, quotes group them,
// 2n backslashes before a quote give n and the quote groups, 2n+1 give n and
// a quote; other backslashes are kept.
std::vector<std::string> ArgumentWords(std::string_view rest);

}  // namespace machine
