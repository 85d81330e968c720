// Win32EnvProgram: a test program that does what its first argument names,
// through <windows.h> only, and ends with an exit code that tells how it
// went.
//   say TEXT       debugger text and "said" on the standard output
//   exit N         ends with N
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
  return 101;
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "Win32EnvProgram", ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(EnvMain), nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
