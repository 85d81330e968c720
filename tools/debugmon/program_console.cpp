/*
 * Carries out the monitor's console operations with Win32 console calls and _getch. The standard
 * handles are fetched anew for each call, so the object holds no state.
 */
#include "program_console.h"

#include <vector>

#include "windows.h"

namespace debugmon {

void ProgramConsole::Write(std::string_view text) {
  DWORD written = 0;
  WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// For a function or arrow key _getch returns 0 or 0xE0 first, and the key's code on the next call.
int ProgramConsole::ReadKey() { return _getch(); }

std::string ProgramConsole::ReadLine(std::size_t maximum) {
  // Two extra places hold the carriage return and line feed that end a console line.
  std::vector<char> line(maximum + 2);
  DWORD read = 0;
  if (!ReadConsoleA(GetStdHandle(STD_INPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &read, nullptr)) {
    return {};
  }
  std::string text(line.data(), read);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.substr(0, maximum);
}

void ProgramConsole::DiscardInput() { FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE)); }

ClearResult ProgramConsole::Clear() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return ClearResult::InfoFailed;
  const COORD home{0, 0};
  DWORD written = 0;
  // Width times height covers the whole screen buffer, including the part scrolled out of the
  // window.
  if (!FillConsoleOutputCharacterA(output, ' ', static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y),
                                   home, &written)) {
    return ClearResult::FillFailed;
  }
  if (!SetConsoleCursorPosition(output, home)) return ClearResult::CursorFailed;
  return ClearResult::Cleared;
}

}  // namespace debugmon
