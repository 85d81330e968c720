// What a module (driver, DLL or program) tells the machine's loader about
// itself. Each module is a shared library built with hidden visibility whose
// one visible symbol is SorvantModule(); the loader reads the descriptor,
// resolves the module's imports by module and function name, and calls its
// entry. Imports are slots the loader fills, never links of the host's
// dynamic linker, so each process gets its own DLL instances and a reloaded
// driver starts from a fresh image.
#pragma once

#include "ntdef.h"

namespace ntctl {

inline constexpr ULONG kModuleAbiVersion = 1;

enum class ModuleKind : ULONG {
  KernelDriver = 1,  // entry: NTSTATUS DriverEntry(DRIVER_OBJECT*, UNICODE_STRING*)
  Dll = 2,           // entry: BOOLEAN DllMain(HANDLE module, ULONG reason, PVOID reserved), may be null
  Program = 3,       // entry: int main(int argc, char** argv)
};

struct ModuleExport {
  const char* name;  // may be null for an export by ordinal only
  USHORT ordinal;    // 0: none
  void* address;
};

// The loader stores the address of `module`'s export `name` in *slot before
// the module's entry runs; a missing module or export fails the load.
struct ModuleImport {
  const char* module;
  const char* name;
  void** slot;
};

struct ModuleDescriptor {
  ULONG abiVersion;
  const char* name;  // the module's own name, e.g. "Ondrick"
  ModuleKind kind;
  void* entry;
  const ModuleExport* exports;
  ULONG exportCount;
  const ModuleImport* imports;
  ULONG importCount;
};

}  // namespace ntctl

// The one symbol a module makes visible.
#define SORVANT_MODULE_DESCRIPTOR(descriptor)                                                   \
  extern "C" __attribute__((visibility("default"))) const ::ntctl::ModuleDescriptor* SorvantModule() { \
    return &(descriptor);                                                                         \
  }
