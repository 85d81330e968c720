// The calls that need no registration: what the controllers are, and
// whether CAPI is installed at all.
#include "capi/capi_bytes.h"
#include "capi/capi_info.h"
#include "capi2032.h"
#include "capi_application.h"

namespace capi2032 {
namespace {

// Only the first devices count for CAPI_INSTALLED.
constexpr DWORD kLastInstalledDevice = 19;

// Probes the devices into a record of its own for the length of one call;
// the caller holds the lock.
class TemporaryRecord {
 public:
  TemporaryRecord() : record_(NewApplicationRecord()) { found_ = ProbeCapiDevices(record_); }
  ~TemporaryRecord() {
    CloseCapiDevices(record_);
    DeleteApplicationRecord(record_);
  }
  TemporaryRecord(const TemporaryRecord&) = delete;
  TemporaryRecord& operator=(const TemporaryRecord&) = delete;

  bool HasControllers() const { return found_; }
  const ApplicationRecord& operator*() const { return *record_; }
  const ApplicationRecord* operator->() const { return record_; }

 private:
  ApplicationRecord* record_;
  BOOL found_;
};

// The information requests go to the device of global controller 1.
DWORD AskFirstController(DWORD code, LPVOID out, DWORD outSize) {
  TemporaryRecord record;
  if (!record.HasControllers()) return CAPI_REGISTER_NOT_INSTALLED;
  if (!CapiDeviceControl(record->controllers[0].handle, code, nullptr, 0, out, outSize)) {
    return CAPI_MESSAGE_OS_RESOURCE;
  }
  return CAPI_NOERROR;
}

}  // namespace

DWORD CAPI_GET_MANUFACTURER(LPSTR SzBuffer) {
  LibraryLock lock;
  return AskFirstController(IOCTL_CAPI_GET_MANUFACTURER, SzBuffer, CAPI_MANUFACTURER_LENGTH);
}

DWORD CAPI_GET_SERIAL_NUMBER(LPSTR SzBuffer) {
  LibraryLock lock;
  return AskFirstController(IOCTL_CAPI_GET_SERIAL_NUMBER, SzBuffer, CAPI_SERIAL_NUMBER_LENGTH);
}

DWORD CAPI_GET_VERSION(DWORD* pCAPIMajor, DWORD* pCAPIMinor, DWORD* pManufacturerMajor, DWORD* pManufacturerMinor) {
  LibraryLock lock;
  CapiVersion version{};
  const DWORD result = AskFirstController(IOCTL_CAPI_GET_VERSION, &version, sizeof version);
  if (result != CAPI_NOERROR) return result;
  *pCAPIMajor = version.capiMajor;
  *pCAPIMinor = version.capiMinor;
  *pManufacturerMajor = version.manufacturerMajor;
  *pManufacturerMinor = version.manufacturerMinor;
  return CAPI_NOERROR;
}

// Controller 0 asks for the number of controllers of all devices together.
DWORD CAPI_GET_PROFILE(LPVOID SzBuffer, DWORD CtrlNr) {
  LibraryLock lock;
  TemporaryRecord record;
  if (!record.HasControllers()) return CAPI_REGISTER_NOT_INSTALLED;
  if (CtrlNr == 0) {
    CapiByteWriter writer({static_cast<BYTE*>(SzBuffer), sizeof(DWORD)});
    writer.Dword(0, record->controllerCount);
    return CAPI_NOERROR;
  }
  if (CtrlNr > record->controllerCount) return CAPI_MESSAGE_OS_RESOURCE;
  const ControllerMapEntry& controller = record->controllers[CtrlNr - 1];
  DWORD local = controller.localController + 1u;
  if (!CapiDeviceControl(controller.handle, IOCTL_CAPI_GET_PROFILE, &local, sizeof local, SzBuffer,
                         CAPI_PROFILE_LENGTH)) {
    return CAPI_MESSAGE_OS_RESOURCE;
  }
  return CAPI_NOERROR;
}

DWORD CAPI_INSTALLED() {
  LibraryLock lock;
  for (DWORD number = 1; number <= kLastInstalledDevice; ++number) {
    HANDLE device = OpenCapiDevice(number);
    if (device != INVALID_HANDLE_VALUE) {
      CloseHandle(device);
      return CAPI_NOERROR;
    }
  }
  return CAPI_MESSAGE_NOT_INSTALLED;
}

DWORD CAPI_MANUFACTURER() { return CAPI_FACILITY_NOT_SUPPORTED; }

}  // namespace capi2032
