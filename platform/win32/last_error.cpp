// The last error of each thread.
#include "last_error.h"

#include "nt/rtl.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

namespace win32 {

void SetLastErrorFromStatus(NTSTATUS status) { SetLastError(RtlNtStatusToDosError(status)); }

}  // namespace win32
