// Consoles: each program's standard input, output and error, line and key
// input, and the screen calls the programs use to clear and position.
#pragma once

#include "win32/base_types.h"

#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

struct COORD {
  SHORT X;
  SHORT Y;
};

struct SMALL_RECT {
  SHORT Left;
  SHORT Top;
  SHORT Right;
  SHORT Bottom;
};

struct CONSOLE_SCREEN_BUFFER_INFO {
  COORD dwSize;
  COORD dwCursorPosition;
  WORD wAttributes;
  SMALL_RECT srWindow;
  COORD dwMaximumWindowSize;
};
using PCONSOLE_SCREEN_BUFFER_INFO = CONSOLE_SCREEN_BUFFER_INFO*;

// NULL for a process without a console (started detached) that was given
// no handles.
HANDLE GetStdHandle(DWORD nStdHandle);
BOOL SetStdHandle(DWORD nStdHandle, HANDLE hHandle);

// WriteFile on the output and error handles does the same.
BOOL WriteConsoleA(HANDLE hConsoleOutput, const void* lpBuffer, DWORD nNumberOfCharsToWrite,
                   LPDWORD lpNumberOfCharsWritten, LPVOID lpReserved);
// Line input: waits for a line, echoes it, and gives it with CR LF, at most
// nNumberOfCharsToRead characters (the rest stays for the next read).
// ReadFile on the input handle does the same.
BOOL ReadConsoleA(HANDLE hConsoleInput, LPVOID lpBuffer, DWORD nNumberOfCharsToRead, LPDWORD lpNumberOfCharsRead,
                  LPVOID lpReserved);
BOOL FlushConsoleInputBuffer(HANDLE hConsoleInput);
BOOL GetConsoleScreenBufferInfo(HANDLE hConsoleOutput, PCONSOLE_SCREEN_BUFFER_INFO lpConsoleScreenBufferInfo);
BOOL FillConsoleOutputCharacterA(HANDLE hConsoleOutput, CHAR cCharacter, DWORD nLength, COORD dwWriteCoord,
                                 LPDWORD lpNumberOfCharsWritten);
BOOL SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition);

inline BOOL WriteConsole(HANDLE out, const void* buffer, DWORD count, LPDWORD written, LPVOID reserved) {
  return WriteConsoleA(out, buffer, count, written, reserved);
}
inline BOOL ReadConsole(HANDLE in, LPVOID buffer, DWORD count, LPDWORD read, LPVOID reserved) {
  return ReadConsoleA(in, buffer, count, read, reserved);
}
inline BOOL FillConsoleOutputCharacter(HANDLE out, CHAR c, DWORD length, COORD at, LPDWORD written) {
  return FillConsoleOutputCharacterA(out, c, length, at, written);
}

// The C runtime's one-key read: a key of the program's console without
// echo; EOF (-1) once its input has ended.
int _getch();
