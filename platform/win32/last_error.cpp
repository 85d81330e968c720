// The last error of each thread.
#include "last_error.h"

#include "machine/last_error.h"
#include "nt/rtl.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// The machine's loader and service control manager report through here
// from the moment this library is loaded; it is never unloaded before the
// process ends (linked with -z nodelete).
const bool setterInstalled = [] {
  machine::SetLastErrorSetter([](std::uint32_t error) { SetLastError(error); });
  return true;
}();

}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

namespace win32 {

void SetLastErrorFromStatus(NTSTATUS status) { SetLastError(RtlNtStatusToDosError(status)); }

}  // namespace win32
