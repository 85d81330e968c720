// MachBeta: a test driver that imports AlphaAnswer from MachAlpha and
// reports, through its device, what it answered at Beta's DriverEntry.
#include "nt/dbg.h"
#include "ntctl/module_abi.h"
#include "test_device.h"

namespace {

ULONG (*AlphaAnswer)() = nullptr;
ULONG answerAtEntry = 0;

ULONG AnswerAtEntry() { return answerAtEntry; }

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  answerAtEntry = AlphaAnswer();
  DbgPrint("MachBeta DriverEntry\n");
  return machinetest::CreateTestDevice(driver, u"MachBeta", AnswerAtEntry);
}

const ntctl::ModuleImport imports[] = {{"MachAlpha.sys", "AlphaAnswer", reinterpret_cast<void**>(&AlphaAnswer)}};

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "MachBeta", ntctl::ModuleKind::KernelDriver,
                                         reinterpret_cast<void*>(DriverEntry), nullptr, 0, imports, 1};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
