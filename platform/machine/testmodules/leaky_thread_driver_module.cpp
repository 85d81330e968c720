// MachLeakyThread: a test driver that references its worker thread's object,
// waits for the thread to end when it unloads, and never drops the
// reference: a leak the machine's shutdown check must name. It prints the
// object's address, so the test can drop the reference after the check.
#include "nt/dbg.h"
#include "nt/io.h"
#include "nt/ps.h"
#include "ntctl/module_abi.h"

namespace {

PVOID worker = nullptr;

void WorkerMain(PVOID) {}

void Unload(PDRIVER_OBJECT) { KeWaitForSingleObject(worker, Executive, KernelMode, FALSE, nullptr); }

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  HANDLE thread;
  NTSTATUS status = PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, WorkerMain, nullptr);
  if (!NT_SUCCESS(status)) return status;
  status = ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &worker, nullptr);
  ZwClose(thread);
  if (!NT_SUCCESS(status)) return status;
  DbgPrint("MachLeakyThread keeps thread object %p\n", worker);
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "MachLeakyThread", ntctl::ModuleKind::KernelDriver,
                                         reinterpret_cast<void*>(DriverEntry), nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
