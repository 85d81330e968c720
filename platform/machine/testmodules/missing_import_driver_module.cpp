// MachBadImport: a test driver importing an export MachAlpha does not have.
#include "ntctl/module_abi.h"
#include "nt/io.h"

namespace {

void* missing = nullptr;

NTSTATUS DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; }

const ntctl::ModuleImport imports[] = {{"MachAlpha", "AlphaNothing", &missing}};

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "MachBadImport", ntctl::ModuleKind::KernelDriver,
                                         reinterpret_cast<void*>(DriverEntry), nullptr, 0, imports, 1};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
