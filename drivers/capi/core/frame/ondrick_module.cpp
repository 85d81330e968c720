// The CAPI driver as the machine's loader sees it.
#include "adapter_resources.h"
#include "debuglog/wyx_imports.h"
#include "driver_entry.h"
#include "kormet_imports.h"
#include "ntctl/module_abi.h"
#include "sec_test_hook.h"
#include "trace_component.h"

namespace {

void** Slot(auto& function) { return reinterpret_cast<void**>(&function); }

// The debug-log driver's image comes with this one; until its own entry has
// run, each of these answers that it is not loaded and the driver runs
// without tracing.
const ntctl::ModuleImport kImports[] = {
    {kWyxModuleName, "KormetRegister", Slot(kormetImports.KormetRegister)},
    {kWyxModuleName, "KormetDeRegister", Slot(kormetImports.KormetDeRegister)},
    {kWyxModuleName, "KormetPrintf", Slot(kormetImports.KormetPrintf)},
    {kWyxModuleName, "KormetHexDump", Slot(kormetImports.KormetHexDump)},
};

// A test hook only: see sec_test_hook.h.
const ntctl::ModuleExport kExports[] = {
    {"SecTestSessionKey", 0, reinterpret_cast<void*>(&SecTestSessionKey)},
};

// The module's slots are filled by now, so the trace seams can lead to them.
NTSTATUS OndrickEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  InstallTraceSeams();
  InstallAdapterResources();
  return DriverEntry(driver, registryPath);
}

const ntctl::ModuleDescriptor kOndrick{
    ntctl::kModuleAbiVersion,
    "Ondrick",
    ntctl::ModuleKind::KernelDriver,
    reinterpret_cast<void*>(&OndrickEntry),
    kExports,
    sizeof kExports / sizeof kExports[0],
    kImports,
    sizeof kImports / sizeof kImports[0],
};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(kOndrick)
