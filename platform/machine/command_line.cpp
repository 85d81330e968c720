// The C runtime's splitting of a command line.
#include "machine/command_line.h"

namespace machine {
namespace {

// Splits a command line in two steps: ProgramWord takes the program's name and reports where it
// ends, and ArgumentWords splits the text after it. In the program's name a backslash is a plain
// character; in arguments, backslashes before a quote escape.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string ProgramWord(std::string_view commandLine, std::size_t& end) {
  std::size_t at = 0;
  while (at < commandLine.size() && IsBlank(commandLine[at])) ++at;
  std::string word;
  if (at < commandLine.size() && commandLine[at] == '"') {
    const std::size_t close = commandLine.find('"', at + 1);
    word = std::string(commandLine.substr(at + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                : close - at - 1));
    // Without a closing quote the word runs to the end of the line, and end stays a valid offset.
    end = close == std::string_view::npos ? commandLine.size() : close + 1;
    return word;
  }
  while (at < commandLine.size() && !IsBlank(commandLine[at])) word += commandLine[at++];
  end = at;
  return word;
}

std::vector<std::string> ArgumentWords(std::string_view rest) {
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    while (at < rest.size() && IsBlank(rest[at])) ++at;
    if (at >= rest.size()) return words;
    std::string word;
    bool quoted = false;
    while (at < rest.size() && (quoted || !IsBlank(rest[at]))) {
      if (rest[at] == '\\') {
        std::size_t slashes = 0;
        while (at < rest.size() && rest[at] == '\\') ++slashes, ++at;
        if (at < rest.size() && rest[at] == '"') {
          // Three backslashes and a quote give one backslash and a literal quote; after two, the
          // quote is left to toggle quoted.
          word.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            word += '"';
            ++at;
          }
        } else {
          word.append(slashes, '\\');
        }
        continue;
      }
      if (rest[at] == '"') {
        quoted = !quoted;
        ++at;
        continue;
      }
      word += rest[at++];
    }
    // A quoted empty string still adds an argument.
    words.push_back(std::move(word));
  }
}

}  // namespace machine
