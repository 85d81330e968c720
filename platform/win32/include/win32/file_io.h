// Devices opened by name and the requests sent to them: CreateFile on
// "\\.\NAME" and the DOS device names, DeviceIoControl, ReadFile and
// WriteFile, synchronous or overlapped, and what completes them.
#pragma once

#include "win32/base_types.h"

#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_FLAG_OVERLAPPED 0x40000000

// Internal holds the request's status (STATUS_PENDING while it runs) and
// InternalHigh its byte count: the I/O manager writes them as the request's
// status block.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

inline BOOL HasOverlappedIoCompleted(const OVERLAPPED* lpOverlapped) {
  return static_cast<DWORD>(lpOverlapped->Internal) != 0x00000103;  // STATUS_PENDING
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// On a handle opened without FILE_FLAG_OVERLAPPED these return when the
// request is complete. On an overlapped handle with an OVERLAPPED they
// return TRUE when the driver completed at once, or FALSE with
// ERROR_IO_PENDING; the OVERLAPPED's event is set on completion. A warning
// status copies the output and reports the count, but still fails the call.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);

// ERROR_IO_INCOMPLETE while the request runs and bWait is FALSE.
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
// Cancels the calling thread's requests on the handle and returns once they
// have completed (with ERROR_OPERATION_ABORTED for their callers).
BOOL CancelIo(HANDLE hFile);
