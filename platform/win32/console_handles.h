// The objects behind console handles: a process's console and which of its
// streams the handle is.
#pragma once

#include <memory>

#include "machine/console.h"
#include "windows.h"

namespace win32 {

enum class ConsoleStream { Input, Output, Error };

struct ConsoleHandle {
  std::shared_ptr<machine::Console> console;
  ConsoleStream stream;
};

// A new handle in the current process on `console`'s stream.
HANDLE OpenConsoleHandle(std::shared_ptr<machine::Console> console, ConsoleStream stream);
// The console behind `handle` referenced for a call, or null (last error
// untouched) when the handle is something else.
ConsoleHandle* ReferenceConsole(HANDLE handle);
void DereferenceConsole(ConsoleHandle* console);

BOOL WriteToConsole(ConsoleHandle* console, const void* buffer, DWORD count, LPDWORD written);
BOOL ReadFromConsole(ConsoleHandle* console, void* buffer, DWORD count, LPDWORD read);

}  // namespace win32
