// MachFailing: a test driver whose DriverEntry refuses to start.
#include "ntctl/module_abi.h"
#include "nt/io.h"

namespace {

NTSTATUS DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_UNSUCCESSFUL; }

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "MachFailing", ntctl::ModuleKind::KernelDriver,
                                         reinterpret_cast<void*>(DriverEntry), nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
