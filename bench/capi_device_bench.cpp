// One CAPI message in and its confirmation out through "\Device\CAPI201" of
// the booted default machine, whose CAPI driver serves the simulated Plug
// and Play ISA board: a program's WriteFile of a LISTEN_REQ and ReadFile of
// its LISTEN_CONF, and a kernel client's internal put and get of the same.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "capi/capi_device.h"
#include "capi/capi_message.h"
#include "machine/machine.h"
#include "nt/ex.h"
#include "nt/io.h"
#include "nt/ob.h"
#include "nt/rtl.h"
#include "ntctl/fatal.h"
#include "ntctl/process.h"
#include "testsupport/default_machine.h"

namespace {

constexpr CapiRegisterParams kLimits{3072, 2, 7, 2048};
constexpr DWORD kReadLength = 2070;
constexpr ULONG kPoolTag = 0x68636E42;  // "Bnch"

// LISTEN_REQ for controller 1, all info and the CIP masks of speech and
// data; the driver sets the ApplID.
constexpr UCHAR kListenReq[] = {26, 0, 0, 0, 0x05, 0x80, 1, 0, 1, 0, 0, 0, 0, 0,
                                0,  0, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0};

bool IsListenConf(const UCHAR* message) {
  return (message[CAPI_MSG_COMMAND] | message[CAPI_MSG_COMMAND + 1] << 8) == CAPI_LISTEN_CONF;
}

// The program's READ of the next message, waiting at most 5 s when it pends.
bool ReadConfirmation(HANDLE device, BYTE* buffer, OVERLAPPED* overlapped, double* pended) {
  DWORD bytes = 0;
  if (!ReadFile(device, buffer, kReadLength, &bytes, overlapped)) {
    *pended += 1;
    if (GetLastError() != ERROR_IO_PENDING || WaitForSingleObject(overlapped->hEvent, 5000) != WAIT_OBJECT_0 ||
        !GetOverlappedResult(device, overlapped, &bytes, FALSE)) {
      return false;
    }
  }
  return bytes != 0 && IsListenConf(buffer);
}

void BM_ProgramWriteAndRead(benchmark::State& state) {
  testsupport::BootDefaultMachine("capi_device_bench");
  PEPROCESS process = ntctl::CreateProcess("capidevbench");
  {
    ntctl::ProcessScope scope(process);
    HANDLE device = CreateFileA("\\\\.\\CAPI201", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    auto* params = static_cast<CapiRegisterParams*>(HeapAlloc(GetProcessHeap(), 0, sizeof(CapiRegisterParams)));
    auto* message = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, sizeof kListenReq));
    auto* buffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, kReadLength));
    *params = kLimits;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    double pended = 0;
    if (device == INVALID_HANDLE_VALUE) {
      state.SkipWithError("\\\\.\\CAPI201 cannot be opened: is the CAPI driver started?");
    } else if (!DeviceIoControl(device, IOCTL_CAPI_REGISTER, params, sizeof *params, nullptr, 0, &bytes, nullptr)) {
      state.SkipWithError("REGISTER failed");
    } else {
      for (auto _ : state) {
        std::memcpy(message, kListenReq, sizeof kListenReq);
        if (!WriteFile(device, message, sizeof kListenReq, &bytes, nullptr)) {
          state.SkipWithError("WRITE of the LISTEN_REQ failed");
          break;
        }
        ResetEvent(overlapped.hEvent);
        if (!ReadConfirmation(device, buffer, &overlapped, &pended)) {
          state.SkipWithError("READ did not deliver the LISTEN_CONF");
          break;
        }
      }
      // A READ that finds a thread draining the message kernel pends until that thread serves it.
      state.counters["pended_reads"] = benchmark::Counter(pended, benchmark::Counter::kAvgIterations);
    }
    if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
    CloseHandle(overlapped.hEvent);
    HeapFree(GetProcessHeap(), 0, params);
    HeapFree(GetProcessHeap(), 0, message);
    HeapFree(GetProcessHeap(), 0, buffer);
  }
  ntctl::EndProcess(process);
  machine::ShutdownMachine();
}
BENCHMARK(BM_ProgramWriteAndRead)->UseRealTime();

// A kernel client's request on its file; one that pends is waited for at
// most 5 s.
NTSTATUS Send(PDEVICE_OBJECT device, PFILE_OBJECT file, ULONG code, PVOID input, ULONG inputLength,
              BOOLEAN internal) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, device, input, inputLength, nullptr, 0, internal, &done, &iosb);
  IoGetNextIrpStackLocation(irp)->FileObject = file;
  NTSTATUS status = IoCallDriver(device, irp);
  if (status == STATUS_PENDING) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -5LL * 10'000'000;
    // A request still pending writes into this frame later: nothing safe is left to do.
    if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) != STATUS_SUCCESS) {
      ntctl::Fatal("capi_device_bench: a request did not complete within 5 s");
    }
    status = iosb.Status;
  }
  return status;
}

void BM_KernelPutAndGet(benchmark::State& state) {
  testsupport::BootDefaultMachine("capi_device_bench");
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\CAPI201");
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  CapiRegisterParams params = kLimits;
  auto* message = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, sizeof kListenReq, kPoolTag));
  if (message == nullptr) {
    state.SkipWithError("no pool for the message");
  } else if (IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device) != STATUS_SUCCESS) {
    state.SkipWithError("\\Device\\CAPI201 cannot be opened: is the CAPI driver started?");
  } else if (Send(device, file, IOCTL_CAPI_REGISTER, &params, sizeof params, FALSE) != STATUS_SUCCESS) {
    state.SkipWithError("REGISTER failed");
  } else {
    for (auto _ : state) {
      std::memcpy(message, kListenReq, sizeof kListenReq);
      CapiKernelMessage put{message, nullptr};
      if (Send(device, file, IOCTL_CAPI_PUT_MESSAGE_INTERNAL, &put, sizeof put, TRUE) != STATUS_SUCCESS) {
        state.SkipWithError("the put of the LISTEN_REQ failed");
        break;
      }
      CapiKernelMessage get{};
      if (Send(device, file, IOCTL_CAPI_GET_MESSAGE_INTERNAL, &get, sizeof get, TRUE) != STATUS_SUCCESS ||
          !IsListenConf(static_cast<const UCHAR*>(get.message))) {
        state.SkipWithError("the get did not deliver the LISTEN_CONF");
        break;
      }
    }
  }
  if (file != nullptr) ObDereferenceObject(file);
  if (message != nullptr) ExFreePoolWithTag(message, kPoolTag);
  machine::ShutdownMachine();
}
BENCHMARK(BM_KernelPutAndGet)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
