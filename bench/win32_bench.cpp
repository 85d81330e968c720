// The cost of one overlapped DeviceIoControl from user mode to a driver
// and back: open, send, the driver completes at once, collect the result.
#include <benchmark/benchmark.h>

#include "nt/io.h"
#include "nt/rtl.h"
#include "ntctl/io_machine.h"
#include "ntctl/process.h"
#include "windows.h"

namespace {

// Times a device control from a user-mode call to a driver and back. Entry creates the device and
// the link that CreateFileA opens, ControlRoundTrip sends the request, and Echo completes it
// inside the dispatch call. The byte count Echo reports travels back and is checked on every
// round. The handles and buffers live within the process scope, and the driver is unloaded only
// after that process has ended.
NTSTATUS Echo(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  // Status and Information must be set before this call, since the IRP may be gone once it is
  // completed.
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

constexpr WCHAR kDeviceName[] = u"\\Device\\Bench";
constexpr WCHAR kLinkName[] = u"\\DosDevices\\Bench";
constexpr DWORD kOutputLength = 64;

// The result points at text and copies nothing, so text must outlive it, as the constant arrays
// do.
UNICODE_STRING Counted(const WCHAR* text) {
  UNICODE_STRING counted;
  RtlInitUnicodeString(&counted, text);
  return counted;
}

void Unload(PDRIVER_OBJECT driver) {
  UNICODE_STRING link = Counted(kLinkName);
  // Undoes Entry in reverse, so the link never names a device that is already deleted.
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  UNICODE_STRING deviceName = Counted(kDeviceName);
  UNICODE_STRING link = Counted(kLinkName);
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, 0, &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  device->Flags |= DO_BUFFERED_IO;
  status = IoCreateSymbolicLink(&link, &deviceName);
  if (!NT_SUCCESS(status)) {
    // A driver whose entry fails is not unloaded through DriverUnload, so the device has to be
    // removed here.
    IoDeleteDevice(device);
    return status;
  }
  // Filling every slot lets open and close requests succeed too, not just device controls.
  for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = Echo;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}

// One control through the handle, waiting for it when it pends; whether it
// came back with the whole output.
bool ControlRoundTrip(HANDLE device, HANDLE event, BYTE* in, BYTE* out) {
  // Lives on the stack, so the function must not return while the request is pending; the waiting
  // GetOverlappedResult sees to that.
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  DWORD bytes = 0;
  // Immediate success has already filled bytes, a pending request is waited for, and any other
  // error ends the round as failed.
  if (!DeviceIoControl(device, 0x80012004, in, 8, out, kOutputLength, &bytes, &overlapped) &&
      (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(device, &overlapped, &bytes, TRUE))) {
    return false;
  }
  return bytes == kOutputLength;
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
    // Auto-reset and initially unsignalled, so one event can serve all rounds.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    auto* in = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 8));
    auto* out = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, kOutputLength));
    // Checked after all four were requested, so one cleanup below fits every case. A failed open
    // gives INVALID_HANDLE_VALUE, a failed event null.
    if (device == INVALID_HANDLE_VALUE) {
      state.SkipWithError("\\\\.\\Bench cannot be opened");
    } else if (event == nullptr || in == nullptr || out == nullptr) {
      state.SkipWithError("no event or buffers for the bench");
    } else {
      for (auto _ : state) {
        if (!ControlRoundTrip(device, event, in, out)) {
          state.SkipWithError("the device control failed");
          break;
        }
      }
    }
    if (in != nullptr) HeapFree(GetProcessHeap(), 0, in);
    if (out != nullptr) HeapFree(GetProcessHeap(), 0, out);
    if (event != nullptr) CloseHandle(event);
    if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
  }
  ntctl::EndProcess(process);
  ntctl::UnloadDriver(driver);
}
BENCHMARK(OverlappedDeviceIoControl);

}  // namespace

BENCHMARK_MAIN();
