#include "stdio_console.h"

#include <cstdio>
#include <vector>

namespace debugmon {

void StdioConsole::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int StdioConsole::ReadKey() {
  const int key = std::getchar();
  return key == EOF ? -1 : key;
}

std::string StdioConsole::ReadLine(std::size_t maximum) {
  std::vector<char> line(maximum + 2);
  if (std::fgets(line.data(), static_cast<int>(line.size()), stdin) == nullptr) return {};
  std::string text(line.data());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

ClearResult StdioConsole::Clear() {
  Write("\x1b[2J\x1b[H");
  return ClearResult::Cleared;
}

}  // namespace debugmon
