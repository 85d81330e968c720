// CAPI_REGISTER and CAPI_RELEASE: one application of the library is one
// driver application on every CAPI device.
#include "capi/capi_info.h"
#include "capi2032.h"
#include "capi_application.h"

namespace capi2032 {
namespace {

// How long a release waits for the driver to complete a device's read.
constexpr DWORD kReleaseReadWait = 500;
// The pause after a release, still under the lock.
constexpr DWORD kReleasePause = 250;

void DropApplication(std::size_t slot, ApplicationRecord* record) {
  CloseCapiDevices(record);
  DeleteApplicationRecord(record);
  SetApplicationSlot(slot, nullptr);
}

}  // namespace

DWORD CAPI_REGISTER(DWORD MessageBufferSize, DWORD maxLogicalConnection, DWORD maxBDataBlocks, DWORD maxBDataLen,
                    DWORD* pApplID) {
  LibraryLock lock;
  *pApplID = 0;
  const std::size_t slot = FreeApplicationSlot();
  if (slot == kMaxApplications) return CAPI_REGISTER_TOO_MANY_APPLICATIONS;
  ApplicationRecord* record = NewApplicationRecord();
  SetApplicationSlot(slot, record);
  ProbeCapiDevices(record);

  CapiRegisterParams params{static_cast<WORD>(MessageBufferSize), static_cast<WORD>(maxLogicalConnection),
                            static_cast<WORD>(maxBDataBlocks), static_cast<WORD>(maxBDataLen)};
  DWORD result = CAPI_REGISTER_NOT_INSTALLED;
  bool accepted = false;
  for (WORD i = 0; i < record->deviceCount; ++i) {
    if (CapiDeviceControl(record->devices[i].handle, IOCTL_CAPI_REGISTER, &params, sizeof params, nullptr, 0)) {
      accepted = true;
    } else {
      result = MapRegisterError(GetLastError());
    }
  }
  if (!accepted) {
    DropApplication(slot, record);
    return result;
  }
  *pApplID = static_cast<DWORD>(slot + 1);
  return CAPI_NOERROR;
}

// Each device's read is waited for on its own: a wait for all devices'
// reads after releasing only the first of several would time out on the
// others and report an error where none was. The release fails only when a
// device really refused it or kept its read.
DWORD CAPI_RELEASE(DWORD ApplID) {
  LibraryLock lock;
  ApplicationRecord* record = FindApplication(ApplID);
  if (record == nullptr) return CAPI_ILLEGAL_APPLICATION;
  DWORD result = CAPI_NOERROR;
  StartPendingReads(record);
  for (WORD i = 0; i < record->deviceCount; ++i) {
    DeviceEntry& entry = record->devices[i];
    if (!CapiDeviceControl(entry.handle, IOCTL_CAPI_RELEASE, nullptr, 0, nullptr, 0)) {
      result = MapMessageError(GetLastError());
    } else if (!HasOverlappedIoCompleted(&entry.overlapped) &&
               WaitForSingleObject(entry.overlapped.hEvent, kReleaseReadWait) != WAIT_OBJECT_0) {
      result = MapMessageError(GetLastError());
    }
  }
  DropApplication(ApplID - 1, record);
  Sleep(kReleasePause);
  return result;
}

}  // namespace capi2032
