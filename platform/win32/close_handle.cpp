// CloseHandle: every object of the process's table closes the same way; a
// device's file gets its CLEANUP now and its CLOSE once its requests are done.
#include "last_error.h"
#include "nt/ob.h"

BOOL CloseHandle(HANDLE hObject) {
  NTSTATUS status = NtClose(hObject);
  if (!NT_SUCCESS(status)) return win32::FailWithStatus(status);
  return TRUE;
}
