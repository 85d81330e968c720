// MachThreadProgram: a test program that sees only the Win32 headers. With
// MachStateDll loaded it runs a thread that returns and one that calls
// ExitThread; with the DLL freed it runs one more, which no DLL hears of.
// MachStateDll reports what it was told through the debugger. The exit code
// is 0 when every thread ended with its code, or names the first step that
// did not.
#include <windows.h>

#include "ntctl/module_abi.h"

namespace {

DWORD WINAPI Returns(LPVOID) { return 5; }

DWORD WINAPI Exits(LPVOID) { ExitThread(6); }

bool RunsToItsExitCode(LPTHREAD_START_ROUTINE routine, DWORD expected) {
  HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  DWORD code = 0;
  const bool ended = WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  return ended && code == expected;
}

int ThreadMain(int, char**) {
  HMODULE dll = LoadLibraryA("MachStateDll.dll");
  if (dll == nullptr) return 1;
  if (!RunsToItsExitCode(Returns, 5)) return 2;
  if (!RunsToItsExitCode(Exits, 6)) return 3;
  if (!FreeLibrary(dll)) return 4;
  if (!RunsToItsExitCode(Returns, 5)) return 5;
  return 0;
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "MachThreadProgram", ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(ThreadMain), nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
