// MachDeviceProgram: a test program that sees only the Win32 headers. It
// opens \\.\NAME (argv[1]) for overlapped I/O, asks for a late answer that a
// thread of the driver completes, waits for it, cancels a second one, and
// closes. The exit code is 0 when all went as the platform does it and the
// answer was argv[2], or names the first step that did not.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "ntctl/module_abi.h"
#include "test_device_codes.h"

namespace {

// Sends IOCTL_TEST_LATE_ANSWER; true when it is left pending as it should.
bool AskLater(HANDLE device, ULONG* answer, OVERLAPPED* overlapped) {
  return !DeviceIoControl(device, machinetest::IOCTL_TEST_LATE_ANSWER, nullptr, 0, answer, sizeof *answer, nullptr,
                          overlapped) &&
         GetLastError() == ERROR_IO_PENDING && !HasOverlappedIoCompleted(overlapped);
}

int DeviceMain(int argc, char** argv) {
  if (argc != 3) return 1;
  const std::string path = std::string("\\\\.\\") + argv[1];
  HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return 2;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The buffer a driver writes lives in the process's heap.
  auto* answer = static_cast<ULONG*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ULONG)));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  DWORD bytes = 0;
  if (!AskLater(device, answer, &overlapped)) return 3;
  if (WaitForSingleObject(event, 5000) != WAIT_OBJECT_0) return 4;
  if (!GetOverlappedResult(device, &overlapped, &bytes, FALSE)) return 5;
  if (bytes != sizeof(ULONG) || *answer != std::strtoul(argv[2], nullptr, 10)) return 6;

  ResetEvent(event);
  if (!AskLater(device, answer, &overlapped)) return 7;
  if (!CancelIo(device)) return 8;
  if (GetOverlappedResult(device, &overlapped, &bytes, TRUE) || GetLastError() != ERROR_OPERATION_ABORTED) return 9;

  HeapFree(GetProcessHeap(), 0, answer);
  CloseHandle(event);
  if (!CloseHandle(device)) return 10;
  return 0;
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "MachDeviceProgram", ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(DeviceMain), nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
