// The CAPI driver as the machine's loader sees it.
#include "driver_entry.h"
#include "ntctl/module_abi.h"

namespace {

const ntctl::ModuleDescriptor kOndrick{
    ntctl::kModuleAbiVersion, "Ondrick", ntctl::ModuleKind::KernelDriver, reinterpret_cast<void*>(&DriverEntry),
    nullptr,                  0,         nullptr,                         0,
};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(kOndrick)
