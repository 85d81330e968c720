// Win32EnvProgram: a test program that does what its first argument names,
// through <windows.h> only, and ends with an exit code that tells how it
// went.
//   say TEXT         debugger text and "said" on the standard output
//   exit N           ends with N
//   cmdline ARGS...  prints its command line and its argv, one per line
//   cwd              prints its current directory
//   console          ends with 1 when it has a standard output, else 2
//   exitprocess N    starts a thread that waits for ever, then ExitProcess(N)
//   spawn LINE       runs LINE with CreateProcess and ends with its exit code
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ntctl/module_abi.h"
#include "windows.h"

namespace {

void Print(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

int EnvMain(int argc, char** argv) {
  if (argc < 2) return 100;
  const char* action = argv[1];
  if (std::strcmp(action, "say") == 0 && argc == 3) {
    char line[256];
    std::snprintf(line, sizeof line, "%s\n", argv[2]);
    OutputDebugStringA(line);
    Print("said\r\n");
    return 0;
  }
  if (std::strcmp(action, "exit") == 0 && argc == 3) return std::atoi(argv[2]);
  if (std::strcmp(action, "cmdline") == 0) {
    Print(GetCommandLineA());
    Print("\r\n");
    for (int i = 0; i < argc; ++i) {
      Print(argv[i]);
      Print("\r\n");
    }
    return 0;
  }
  if (std::strcmp(action, "cwd") == 0) {
    char directory[MAX_PATH];
    GetCurrentDirectoryA(sizeof directory, directory);
    Print(directory);
    return 0;
  }
  if (std::strcmp(action, "console") == 0) return GetStdHandle(STD_OUTPUT_HANDLE) != nullptr ? 1 : 2;
  if (std::strcmp(action, "exitprocess") == 0 && argc == 3) {
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE waiter = CreateThread(
        nullptr, 0, [](LPVOID event) -> DWORD { return WaitForSingleObject(event, INFINITE); }, never, 0, nullptr);
    if (waiter == nullptr) return 102;
    ExitProcess(static_cast<UINT>(std::atoi(argv[2])));
  }
  if (std::strcmp(action, "spawn") == 0 && argc == 3) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    if (!CreateProcessA(nullptr, argv[2], nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                        &information)) {
      return 103;
    }
    WaitForSingleObject(information.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(information.hProcess, &code);
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
    return static_cast<int>(code);
  }
  return 101;
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "Win32EnvProgram", ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(EnvMain), nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
