// LoadLibrary, GetProcAddress, FreeLibrary, GetModuleHandle and
// GetModuleFileName over the machine's loader. Each process has its own
// instance of a DLL; a second load in the same process counts up. Modules
// are found only in the machine's module directory, by name without regard
// to case, path or extension.
#pragma once

#include <cstdint>

#include "machine/last_error.h"
#include "nt/ps.h"
#include "ntdef.h"

using BOOL = int;
using DWORD = std::uint32_t;
using LPSTR = char*;
using LPCSTR = const char*;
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

// A DLL's entry: BOOL-like result, FALSE on attach refuses the load.
using PDLL_ENTRY = BOOLEAN (*)(HANDLE module, ULONG reason, PVOID reserved);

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

namespace machine {

// Makes `module` the program of its process: GetModuleHandle(NULL) answers
// it. The machine calls it when it starts a program.
void SetProcessProgram(PEPROCESS process, HMODULE module);
// The end of a process: every DLL it still holds gets DLL_PROCESS_DETACH,
// the last loaded first, and is unloaded with its program image.
void DetachProcessModules(PEPROCESS process);

}  // namespace machine
