// The cost of one overlapped DeviceIoControl from user mode to a driver
// and back: open, send, the driver completes at once, collect the result.
#include <benchmark/benchmark.h>

#include "nt/io.h"
#include "ntctl/io_machine.h"
#include "ntctl/process.h"
#include "windows.h"

namespace {

NTSTATUS Echo(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  UNICODE_STRING deviceName{24, 24, const_cast<PWSTR>(u"\\Device\\Bench")};
  UNICODE_STRING link{28, 28, const_cast<PWSTR>(u"\\DosDevices\\Bench")};
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, 0, &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  device->Flags |= DO_BUFFERED_IO;
  IoCreateSymbolicLink(&link, &deviceName);
  for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = Echo;
  driver->DriverUnload = [](PDRIVER_OBJECT self) {
    UNICODE_STRING name{28, 28, const_cast<PWSTR>(u"\\DosDevices\\Bench")};
    IoDeleteSymbolicLink(&name);
    IoDeleteDevice(self->DeviceObject);
  };
  return STATUS_SUCCESS;
}

void OverlappedDeviceIoControl(benchmark::State& state) {
  PDRIVER_OBJECT driver = nullptr;
  if (!NT_SUCCESS(ntctl::LoadDriver(u"Bench", Entry, &driver))) {
    state.SkipWithError("driver did not load");
    return;
  }
  PEPROCESS process = ntctl::CreateProcess("bench");
  {
    ntctl::ProcessScope scope(process);
    HANDLE device = CreateFileA("\\\\.\\Bench", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    auto* in = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 8));
    auto* out = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, 64));
    for (auto _ : state) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = event;
      DWORD bytes = 0;
      if (!DeviceIoControl(device, 0x80012004, in, 8, out, 64, &bytes, &overlapped) &&
          GetLastError() == ERROR_IO_PENDING) {
        GetOverlappedResult(device, &overlapped, &bytes, TRUE);
      }
      benchmark::DoNotOptimize(bytes);
    }
    HeapFree(GetProcessHeap(), 0, in);
    HeapFree(GetProcessHeap(), 0, out);
    CloseHandle(event);
    CloseHandle(device);
  }
  ntctl::EndProcess(process);
  ntctl::UnloadDriver(driver);
}
BENCHMARK(OverlappedDeviceIoControl);

}  // namespace

BENCHMARK_MAIN();
