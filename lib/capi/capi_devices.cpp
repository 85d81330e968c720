// The CAPI devices of one application: opening and probing them, mapping
// their controllers into one global numbering, and keeping one read
// outstanding on each.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "capi_application.h"

namespace capi2032 {

HANDLE OpenCapiDevice(DWORD number) {
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\CAPI20%u", static_cast<unsigned>(number));
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

// The handles are overlapped, so even a request the driver answers at once
// goes out with an OVERLAPPED; one that pends is waited for here. Input and
// output pass through the process heap, where the I/O manager takes a
// program's buffers from, whatever memory the caller's buffers are in.
BOOL CapiDeviceControl(HANDLE device, DWORD code, LPCVOID in, DWORD inSize, LPVOID out, DWORD outSize) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return FALSE;
  auto* inCopy = inSize != 0 ? static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, inSize)) : nullptr;
  auto* outCopy = outSize != 0 ? static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, outSize)) : nullptr;
  if (inCopy != nullptr) std::memcpy(inCopy, in, inSize);
  DWORD returned = 0;
  BOOL done = DeviceIoControl(device, code, inCopy, inSize, outCopy, outSize, &returned, &overlapped);
  if (!done && GetLastError() == ERROR_IO_PENDING) {
    done = GetOverlappedResult(device, &overlapped, &returned, TRUE);
  }
  const DWORD error = GetLastError();
  if (done && outCopy != nullptr) std::memcpy(out, outCopy, std::min(returned, outSize));
  if (inCopy != nullptr) HeapFree(GetProcessHeap(), 0, inCopy);
  if (outCopy != nullptr) HeapFree(GetProcessHeap(), 0, outCopy);
  CloseHandle(overlapped.hEvent);
  SetLastError(error);
  return done;
}

namespace {

// The first byte of the device's profile; 0 when the device does not say.
DWORD DeviceControllerCount(HANDLE device) {
  BYTE controller[4] = {0, 0, 0, 0};
  BYTE profile[CAPI_PROFILE_LENGTH] = {};
  if (!CapiDeviceControl(device, IOCTL_CAPI_GET_PROFILE, controller, sizeof controller, profile, sizeof profile)) {
    return 0;
  }
  return profile[CAPI_PROFILE_CONTROLLERS];
}

}  // namespace

BOOL ProbeCapiDevices(ApplicationRecord* record) {
  record->deviceCount = 0;
  record->controllerCount = 0;
  for (DWORD number = 1; number <= kLastDeviceNumber && record->controllerCount < kMaxControllers &&
                         record->deviceCount < kMaxDevices;
       ++number) {
    HANDLE device = OpenCapiDevice(number);
    if (device == INVALID_HANDLE_VALUE) continue;
    const WORD index = record->deviceCount;
    DeviceEntry& entry = record->devices[index];
    entry.handle = device;
    entry.number = static_cast<WORD>(number);
    entry.firstController = static_cast<BYTE>(record->controllerCount);
    entry.controllerCount = DeviceControllerCount(device);
    entry.readBuffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kReadBufferSize));
    entry.overlapped = OVERLAPPED{};
    entry.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    entry.readNeeded = 1;
    entry.readPending = 0;
    record->events[index] = entry.overlapped.hEvent;
    for (DWORD local = 0; local < entry.controllerCount && record->controllerCount < kMaxControllers; ++local) {
      record->controllers[record->controllerCount++] =
          ControllerMapEntry{device, entry.number, index, static_cast<BYTE>(local)};
    }
    ++record->deviceCount;
  }
  return record->controllerCount > 0;
}

// The driver completes a file's reads when its handle is cleaned up, so
// nothing writes into a buffer after it is freed here.
void CloseCapiDevices(ApplicationRecord* record) {
  for (WORD i = 0; i < record->deviceCount; ++i) {
    DeviceEntry& entry = record->devices[i];
    CloseHandle(entry.handle);
    if (entry.overlapped.hEvent != nullptr) CloseHandle(entry.overlapped.hEvent);
    HeapFree(GetProcessHeap(), 0, entry.readBuffer);
    entry = DeviceEntry{};
    record->events[i] = nullptr;
  }
  record->deviceCount = 0;
  record->controllerCount = 0;
}

// A read that fails at once leaves its device without a read outstanding;
// the application hears nothing more from that device.
void StartPendingReads(ApplicationRecord* record) {
  for (WORD i = 0; i < record->deviceCount; ++i) {
    DeviceEntry& entry = record->devices[i];
    if (entry.readNeeded != 1 || entry.readPending != 0) continue;
    ResetEvent(entry.overlapped.hEvent);
    entry.readPending = 1;
    DWORD bytes = 0;
    if (ReadFile(entry.handle, entry.readBuffer, kReadBufferSize, &bytes, &entry.overlapped)) {
      SetEvent(entry.overlapped.hEvent);
      entry.readNeeded = 0;
      entry.readPending = 0;
    }
  }
}

DWORD SignalledDevice(const ApplicationRecord* record) {
  if (record->deviceCount == 0) return 0;
  const DWORD result = WaitForMultipleObjects(record->deviceCount, record->events, FALSE, 0);
  if (result < WAIT_OBJECT_0 + record->deviceCount) return result - WAIT_OBJECT_0;
  return record->deviceCount;
}

}  // namespace capi2032
