/*
 * Reads keys and lines from stdin and writes to stdout. ReadKey looks at the descriptor without
 * waiting and sleeps between looks, so a stop set by StopReading ends it within about one sleep;
 * the flag is not lowered again here, so later calls return -1 at once.
 */
#include "stdio_console.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "windows.h"

namespace debugmon {

StdioConsole::StdioConsole() { std::setvbuf(stdin, nullptr, _IONBF, 0); }

void StdioConsole::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int StdioConsole::ReadKey() {
  constexpr DWORD kKeyPollMilliseconds = 50;
  while (!stopped_) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) > 0) {
      const int key = std::getchar();
      return key == EOF ? -1 : key;
    }
    Sleep(kKeyPollMilliseconds);
  }
  return -1;
}

std::string StdioConsole::ReadLine(std::size_t maximum) {
  // Two extra places hold the line feed and the terminator: a maximum of 80 gives 82 bytes, of
  // which fgets fills at most 81 with input.
  std::vector<char> line(maximum + 2);
  // End of input gives an empty text, the same as an empty line.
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
