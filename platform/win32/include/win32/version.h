// The system's version as the machine's configuration gives it:
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion (CurrentVersion "4.0",
// CurrentBuildNumber "1381", CSDVersion "Service Pack 3") and the REG_DWORD
// PlatformId of HKLM\SOFTWARE\Sorvant\Machine (2, Windows NT; 1 reaches the
// Windows 95 branches of the programs). Each is the default when absent.
#pragma once

#include "win32/base_types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
using OSVERSIONINFO = OSVERSIONINFOA;
using LPOSVERSIONINFO = OSVERSIONINFOA*;

// ERROR_INSUFFICIENT_BUFFER unless dwOSVersionInfoSize is the record's size.
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
inline BOOL GetVersionEx(LPOSVERSIONINFOA info) { return GetVersionExA(info); }
