// The last error of each thread.
#include "last_error.h"

#include "machine/last_error.h"
#include "nt/rtl.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// The machine's loader and service control manager report through here
// while this library is loaded. It comes and goes with the first and last
// program module that links it, and a setter left behind would call into
// unmapped code.
struct SetterInstallation {
  SetterInstallation() {
    machine::SetLastErrorSetter([](std::uint32_t error) { SetLastError(error); });
  }
  ~SetterInstallation() { machine::SetLastErrorSetter(nullptr); }
  SetterInstallation(const SetterInstallation&) = delete;
  SetterInstallation& operator=(const SetterInstallation&) = delete;
};
const SetterInstallation setterInstallation;

}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

namespace win32 {

void SetLastErrorFromStatus(NTSTATUS status) { SetLastError(RtlNtStatusToDosError(status)); }

}  // namespace win32
