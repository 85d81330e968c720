// MachLoaderProgram: a test program that sees only the Win32 headers. It
// loads MachStateDll, calls it through exports found by name and by
// ordinal, frees it, and tries a DLL that does not exist. The exit code is 0
// when all went as the platform does it, or names the first step that did
// not.
#include <windows.h>

#include "ntctl/module_abi.h"

namespace {

using Bump = ULONG (*)();

// An export is called with its own type, as a program casts GetProcAddress.
Bump AsBump(FARPROC proc) { return reinterpret_cast<Bump>(reinterpret_cast<void*>(proc)); }

int LoaderMain(int, char**) {
  HMODULE dll = LoadLibraryA("MachStateDll.dll");
  if (dll == nullptr) return 1;
  Bump byName = AsBump(GetProcAddress(dll, "StateDllBump"));
  if (byName == nullptr) return 2;
  if (byName() != 1) return 3;
  Bump byOrdinal = AsBump(GetProcAddress(dll, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(7))));
  if (byOrdinal == nullptr) return 4;
  if (byOrdinal() != 2) return 5;
  if (!FreeLibrary(dll)) return 6;
  SetLastError(ERROR_SUCCESS);
  if (LoadLibraryA("NoSuchDll.dll") != nullptr) return 7;
  if (GetLastError() != ERROR_MOD_NOT_FOUND) return 8;
  return 0;
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "MachLoaderProgram", ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(LoaderMain), nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
