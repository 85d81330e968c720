// MachStateDll: a test DLL with state of its own. DllMain reports every
// attach and detach through the debugger with the count it had reached.
#include "nt/dbg.h"
#include "ntctl/module_abi.h"

namespace {

ULONG count = 0;

ULONG StateDllBump() { return ++count; }

// By reason: process detach and attach, thread attach and detach.
constexpr const char* kReasons[] = {"detach", "attach", "thread attach", "thread detach"};

BOOLEAN DllMain(HANDLE, ULONG reason, PVOID) {
  DbgPrint("MachStateDll %s at %lu\n", reason < 4 ? kReasons[reason] : "?", static_cast<unsigned long>(count));
  return TRUE;
}

const ntctl::ModuleExport exports[] = {{"StateDllBump", 1, reinterpret_cast<void*>(StateDllBump)},
                                       {nullptr, 7, reinterpret_cast<void*>(StateDllBump)}};

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "MachStateDll", ntctl::ModuleKind::Dll,
                                         reinterpret_cast<void*>(DllMain), exports, 2, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
