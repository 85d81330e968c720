// The last-error side of the calls that reach the kernel.
#pragma once

#include "ntdef.h"
#include "windows.h"

namespace win32 {

// Sets the thread's last error to the Win32 error of `status`.
void SetLastErrorFromStatus(NTSTATUS status);

// Sets the last error from `status` and returns FALSE, for the calls that
// fail that way.
inline BOOL FailWithStatus(NTSTATUS status) {
  SetLastErrorFromStatus(status);
  return FALSE;
}

}  // namespace win32
