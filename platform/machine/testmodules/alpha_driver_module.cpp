// MachAlpha: a test driver with one device, exporting AlphaAnswer to other
// drivers. Before its DriverEntry has run, AlphaAnswer answers 9.
#include "nt/dbg.h"
#include "ntctl/module_abi.h"
#include "test_device.h"

namespace {

bool started = false;

ULONG AlphaAnswer() { return started ? 42 : 9; }

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  DbgPrint("MachAlpha DriverEntry\n");
  NTSTATUS status = machinetest::CreateTestDevice(driver, u"MachAlpha", AlphaAnswer);
  started = NT_SUCCESS(status);
  return status;
}

const ntctl::ModuleExport exports[] = {{"AlphaAnswer", 1, reinterpret_cast<void*>(AlphaAnswer)}};

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "MachAlpha", ntctl::ModuleKind::KernelDriver,
                                         reinterpret_cast<void*>(DriverEntry), exports, 1, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
