// Processes: the project's programs started by name (and the system's
// programs through the machine's outside-program table), waited on, and
// their exit codes.
#pragma once

#include "win32/base_types.h"

#define DEBUG_PROCESS 0x00000001
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_NEW_PROCESS_GROUP 0x00000200

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100

#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#endif

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;
using STARTUPINFO = STARTUPINFOA;
using LPSTARTUPINFO = STARTUPINFOA*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// The program is lpApplicationName, else the command line's first word
// (quoted when it holds blanks); path and extension only name it, and a
// path must name a file of the machine. The child gets the raw command line
// (GetCommandLine), its words as argv, lpCurrentDirectory or the caller's,
// and the caller's console unless DETACHED_PROCESS. With bInheritHandles
// and STARTF_USESTDHANDLES its standard handles are the ones given.
// CREATE_SUSPENDED holds its first thread until ResumeThread. Priority
// classes and process groups are the host's business and are accepted.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
// CreateProcess of the command line with the show state; above 31 when it
// started, else 2 (ERROR_FILE_NOT_FOUND) or 3 (ERROR_PATH_NOT_FOUND).
UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow);
// STILL_ACTIVE while the process runs.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
LPSTR GetCommandLineA();
[[noreturn]] void ExitProcess(UINT uExitCode);
DWORD GetCurrentProcessId();

inline BOOL CreateProcess(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                          LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags, LPVOID environment,
                          LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo, LPPROCESS_INFORMATION information) {
  return CreateProcessA(application, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                        environment, currentDirectory, startupInfo, information);
}
inline LPSTR GetCommandLine() { return GetCommandLineA(); }
