// Console handles and the console calls.
#include <algorithm>
#include <cstring>
#include <new>

#include "console_handles.h"
#include "machine/process_environment.h"
#include "machine/program_output.h"
#include "nt/ex.h"
#include "nt/ob.h"
#include "nt/ps.h"

namespace win32 {
namespace {

// Runs only the destructor, because the body was built with placement new in memory that the
// object manager allocated. This is where a handle object lets go of its share of the console.
void DeleteConsoleHandle(PVOID object) { static_cast<ConsoleHandle*>(object)->~ConsoleHandle(); }

// The address of this type is what lookups compare against, so a handle to a file or an event does
// not resolve as a console.
OBJECT_TYPE consoleType{"Console", nullptr, DeleteConsoleHandle, MakePoolTag("W32C")};

// Lets a failing path set the last error and return its value in one statement.
template <typename T>
T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

}  // namespace

// Gives null when either object manager step fails. Each call makes a separate object for one
// stream, while the console behind it is shared.
HANDLE OpenConsoleHandle(std::shared_ptr<machine::Console> console, ConsoleStream stream) {
  PVOID body = nullptr;
  if (!NT_SUCCESS(ObCreateObject(&consoleType, sizeof(ConsoleHandle), &body))) return nullptr;
  // The body is raw memory until this line. It must be constructed before the insert, since from
  // then on a handle can lead to it.
  new (body) ConsoleHandle{std::move(console), stream};
  HANDLE handle = nullptr;
  if (!NT_SUCCESS(ObInsertObject(body, UserMode, &handle))) return nullptr;
  return handle;
}

// Leaves the last error alone on failure, so ReadFile and WriteFile can use it as a probe and go
// on to the native call. A non-null result holds a reference that the caller must give back
// through DereferenceConsole.
ConsoleHandle* ReferenceConsole(HANDLE handle) {
  PVOID object = nullptr;
  if (!NT_SUCCESS(ObReferenceObjectByHandle(handle, 0, &consoleType, UserMode, &object, nullptr))) return nullptr;
  return static_cast<ConsoleHandle*>(object);
}

void DereferenceConsole(ConsoleHandle* console) { ObDereferenceObject(console); }

// The count is cleared before the stream check, so a refused call reports zero. The text is
// exactly `count` bytes and needs no terminator.
BOOL WriteToConsole(ConsoleHandle* console, const void* buffer, DWORD count, LPDWORD written) {
  if (written != nullptr) *written = 0;
  if (console->stream == ConsoleStream::Input) return Fail(ERROR_INVALID_HANDLE, FALSE);
  const std::string_view text(static_cast<const char*>(buffer), count);
  const bool error = console->stream == ConsoleStream::Error;
  // Text for the error stream is also kept with the calling process; ordinary output goes to the
  // console alone.
  if (error) machine::RecordStandardError(PsGetCurrentProcess(), text);
  console->console->Write(text, error);
  if (written != nullptr) *written = count;
  return TRUE;
}

// An empty line still succeeds with a count of zero, which the C runtime's Fill takes as the end
// of the input.
BOOL ReadFromConsole(ConsoleHandle* console, void* buffer, DWORD count, LPDWORD read) {
  if (read != nullptr) *read = 0;
  if (console->stream != ConsoleStream::Input) return Fail(ERROR_INVALID_HANDLE, FALSE);
  const std::string line = console->console->ReadLine(count);
  // The copy is as long as the line, so it relies on ReadLine to keep to the `count` it was given.
  std::memcpy(buffer, line.data(), line.size());
  if (read != nullptr) *read = static_cast<DWORD>(line.size());
  return TRUE;
}

}  // namespace win32

namespace {

// The process's handles, made from its console on first use.
machine::StandardHandles HandlesOfThisProcess() {
  PEPROCESS process = PsGetCurrentProcess();
  machine::StandardHandles handles = machine::StandardHandlesOf(process);
  // `Set` tells handles already decided from handles not yet made; a null handle alone could mean
  // either.
  if (handles.Set) return handles;
  if (std::shared_ptr<machine::Console> console = machine::ConsoleOf(process)) {
    handles.Input = win32::OpenConsoleHandle(console, win32::ConsoleStream::Input);
    handles.Output = win32::OpenConsoleHandle(console, win32::ConsoleStream::Output);
    handles.Error = win32::OpenConsoleHandle(console, win32::ConsoleStream::Error);
  }
  // Set even when there is no console, so the null handles become the stored answer and later
  // calls do not try again.
  handles.Set = true;
  machine::SetStandardHandlesOf(process, handles);
  return handles;
}

// Runs `call` on the console behind `handle`, or fails as the platform does
// for a handle that is no console.
template <typename Call>
BOOL OnConsole(HANDLE handle, Call call) {
  win32::ConsoleHandle* console = win32::ReferenceConsole(handle);
  if (console == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The reference is held while `call` runs, so closing the handle meanwhile does not destroy the
  // object under it. The result is kept aside so that the reference can be dropped before
  // returning.
  const BOOL result = call(*console);
  win32::DereferenceConsole(console);
  return result;
}

}  // namespace

// A process without a console gets null for the three known streams; INVALID_HANDLE_VALUE is kept
// for an unknown stream number.
HANDLE GetStdHandle(DWORD nStdHandle) {
  const machine::StandardHandles handles = HandlesOfThisProcess();
  switch (nStdHandle) {
    case STD_INPUT_HANDLE: return handles.Input;
    case STD_OUTPUT_HANDLE: return handles.Output;
    case STD_ERROR_HANDLE: return handles.Error;
    default: SetLastError(ERROR_INVALID_HANDLE); return INVALID_HANDLE_VALUE;
  }
}

BOOL SetStdHandle(DWORD nStdHandle, HANDLE hHandle) {
  // Starting from the full set keeps the other two handles and the `Set` mark when the changed
  // copy is stored. An unknown stream number stores nothing more.
  machine::StandardHandles handles = HandlesOfThisProcess();
  switch (nStdHandle) {
    case STD_INPUT_HANDLE: handles.Input = hHandle; break;
    case STD_OUTPUT_HANDLE: handles.Output = hHandle; break;
    case STD_ERROR_HANDLE: handles.Error = hHandle; break;
    default: SetLastError(ERROR_INVALID_HANDLE); return FALSE;
  }
  machine::SetStandardHandlesOf(PsGetCurrentProcess(), handles);
  return TRUE;
}

// One character is one byte here, so the character count passes straight through as the byte
// count.
BOOL WriteConsoleA(HANDLE hConsoleOutput, const void* lpBuffer, DWORD nNumberOfCharsToWrite,
                   LPDWORD lpNumberOfCharsWritten, LPVOID) {
  return OnConsole(hConsoleOutput, [&](win32::ConsoleHandle& console) {
    return win32::WriteToConsole(&console, lpBuffer, nNumberOfCharsToWrite, lpNumberOfCharsWritten);
  });
}

BOOL ReadConsoleA(HANDLE hConsoleInput, LPVOID lpBuffer, DWORD nNumberOfCharsToRead, LPDWORD lpNumberOfCharsRead,
                  LPVOID) {
  return OnConsole(hConsoleInput, [&](win32::ConsoleHandle& console) {
    return win32::ReadFromConsole(&console, lpBuffer, nNumberOfCharsToRead, lpNumberOfCharsRead);
  });
}

BOOL FlushConsoleInputBuffer(HANDLE hConsoleInput) {
  return OnConsole(hConsoleInput, [&](win32::ConsoleHandle& console) {
    console.console->FlushInput();
    return TRUE;
  });
}

BOOL GetConsoleScreenBufferInfo(HANDLE hConsoleOutput, PCONSOLE_SCREEN_BUFFER_INFO lpConsoleScreenBufferInfo) {
  return OnConsole(hConsoleOutput, [&](win32::ConsoleHandle& console) {
    if (console.stream == win32::ConsoleStream::Input) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    int column = 0, row = 0;
    console.console->Cursor(column, row);
    // The window covers the whole buffer. Its right and bottom edges are inclusive, hence the
    // minus one: 80 columns would give a right edge of 79.
    constexpr SHORT kColumns = machine::Console::kColumns, kRows = machine::Console::kRows;
    *lpConsoleScreenBufferInfo = {{kColumns, kRows},
                                  {static_cast<SHORT>(column), static_cast<SHORT>(row)},
                                  0x0007,
                                  {0, 0, kColumns - 1, kRows - 1},
                                  {kColumns, kRows}};
    return TRUE;
  });
}

BOOL FillConsoleOutputCharacterA(HANDLE hConsoleOutput, CHAR cCharacter, DWORD nLength, COORD dwWriteCoord,
                                 LPDWORD lpNumberOfCharsWritten) {
  return OnConsole(hConsoleOutput, [&](win32::ConsoleHandle& console) {
    // Clamped before the cast, so a length of 0xFFFFFFFF becomes 0x7FFFFFFF and not -1. The caller
    // is told what Fill returns, not what it asked for.
    const int count = static_cast<int>(std::min<DWORD>(nLength, 0x7FFFFFFF));
    const int written = console.console->Fill(cCharacter, count, dwWriteCoord.X, dwWriteCoord.Y);
    if (lpNumberOfCharsWritten != nullptr) *lpNumberOfCharsWritten = static_cast<DWORD>(written);
    return TRUE;
  });
}

BOOL SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition) {
  return OnConsole(hConsoleOutput, [&](win32::ConsoleHandle& console) {
    // Positions count from zero, so a column equal to kColumns is already outside. The test comes
    // first, so a refused move leaves the cursor where it was.
    if (dwCursorPosition.X < 0 || dwCursorPosition.Y < 0 || dwCursorPosition.X >= machine::Console::kColumns ||
        dwCursorPosition.Y >= machine::Console::kRows) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    console.console->SetCursor(dwCursorPosition.X, dwCursorPosition.Y);
    return TRUE;
  });
}

int _getch() {
  // Asks the process for its console directly, so SetStdHandle does not redirect it. The shared
  // pointer keeps the console alive while ReadKey runs.
  std::shared_ptr<machine::Console> console = machine::ConsoleOf(PsGetCurrentProcess());
  return console ? console->ReadKey() : -1;
}
