// The library's own records: the 40-slot application table, and for each
// application one opened handle, read buffer and read event per CAPI
// device, with the map from global controller numbers to devices.
#pragma once

#include <windows.h>

#include <cstddef>

#include "capi/capi_device.h"

namespace capi2032 {

inline constexpr std::size_t kMaxApplications = 40;
inline constexpr std::size_t kMaxDevices = 20;
inline constexpr std::size_t kMaxControllers = 40;
inline constexpr DWORD kLastDeviceNumber = 100;
inline constexpr DWORD kReadBufferSize = sizeof(CapiReadPacket);  // 2,070 bytes
inline constexpr DWORD kWriteBufferSize = 2072;

struct DeviceEntry {
  HANDLE handle;
  WORD number;  // the n of "\\.\CAPI20%u"
  BYTE firstController;  // 0-based global index
  DWORD controllerCount;
  BYTE* readBuffer;  // from the process heap, below 4 GiB
  OVERLAPPED overlapped;  // of the one outstanding read; manual-reset event
  BYTE readNeeded;
  BYTE readPending;
};

// Entry i is global controller i + 1.
struct ControllerMapEntry {
  HANDLE handle;
  WORD number;
  WORD deviceIndex;
  BYTE localController;  // 0-based within its device
};

struct ApplicationRecord {
  DeviceEntry devices[kMaxDevices];
  ControllerMapEntry controllers[kMaxControllers];
  HANDLE events[kMaxDevices];  // each device's read event, to wait on all at once
  WORD controllerCount;
  WORD deviceCount;
};

// The library lock, held for the life of the object.
class LibraryLock {
 public:
  LibraryLock();
  ~LibraryLock();
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;
};

// Caller holds the lock for these four.
ApplicationRecord* FindApplication(DWORD applId);
// The lowest empty slot's index, or kMaxApplications when all are taken.
std::size_t FreeApplicationSlot();
void SetApplicationSlot(std::size_t slot, ApplicationRecord* record);
ApplicationRecord* NewApplicationRecord();
void DeleteApplicationRecord(ApplicationRecord* record);

HANDLE OpenCapiDevice(DWORD number);
// A device-control request that waits for its completion; FALSE with the
// last error set when it failed.
BOOL CapiDeviceControl(HANDLE device, DWORD code, LPCVOID in, DWORD inSize, LPVOID out, DWORD outSize);
// TRUE when at least one controller was mapped.
BOOL ProbeCapiDevices(ApplicationRecord* record);
void CloseCapiDevices(ApplicationRecord* record);
void StartPendingReads(ApplicationRecord* record);
// The lowest device index whose read event is signalled, without waiting;
// the device count when none is.
DWORD SignalledDevice(const ApplicationRecord* record);

WORD MapRegisterError(DWORD error);
WORD MapMessageError(DWORD error);

// The 32-bit form of an address of the process heap, for the Data field of
// a message. Stops loudly on an address at or above 4 GiB.
DWORD LowAddress(const void* p);

}  // namespace capi2032
