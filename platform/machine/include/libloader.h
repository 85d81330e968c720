// LoadLibrary, GetProcAddress, FreeLibrary, GetModuleHandle and
// GetModuleFileName over the machine's loader, as a Win32 header: programs
// and DLLs see it through <windows.h>, with the Win32 base types. Each process has its own
// instance of a DLL; a second load in the same process counts up. Modules
// are found only in the machine's module directory, by name without regard
// to case, path or extension.
#pragma once

#include <cstdint>

#include "win32/base_types.h"

using INT_PTR = std::intptr_t;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using FARPROC = INT_PTR (*)();

// The platform's codes, as macros the way it writes them, so that the
// Win32 headers can define the same ones.
#ifndef DLL_PROCESS_DETACH
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6L
#endif
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127L
#endif
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif

HMODULE LoadLibraryA(LPCSTR lpLibFileName);
// lpProcName is a name, or an ordinal in its low word with the high bits
// zero, as the platform passes it.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
// NULL names the program of the calling process.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

inline HMODULE LoadLibrary(LPCSTR name) { return LoadLibraryA(name); }
inline HMODULE GetModuleHandle(LPCSTR name) { return GetModuleHandleA(name); }
inline DWORD GetModuleFileName(HMODULE module, LPSTR name, DWORD size) { return GetModuleFileNameA(module, name, size); }
