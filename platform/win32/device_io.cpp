// DeviceIoControl, ReadFile and WriteFile over the native file API, and the
// calls that collect an overlapped request's result.
#include <cstddef>

#include "console_handles.h"
#include "disk_files.h"
#include "last_error.h"
#include "nt/ntfile.h"
#include "ntctl/fatal.h"

namespace {

// An overlapped request's status block is the OVERLAPPED's Internal and
// InternalHigh, as on the platform: the I/O manager writes its result there.
static_assert(offsetof(OVERLAPPED, Internal) == offsetof(IO_STATUS_BLOCK, Status));
static_assert(offsetof(OVERLAPPED, InternalHigh) == offsetof(IO_STATUS_BLOCK, Information));
static_assert(sizeof(IO_STATUS_BLOCK) == 2 * sizeof(ULONG_PTR));

PIO_STATUS_BLOCK StatusBlockOf(LPOVERLAPPED overlapped) {
  return reinterpret_cast<PIO_STATUS_BLOCK>(&overlapped->Internal);
}

NTSTATUS StatusOf(const OVERLAPPED* overlapped) {
  return static_cast<NTSTATUS>(static_cast<DWORD>(overlapped->Internal));
}

// Errors report no bytes; warnings report them and still fail the call.
BOOL Result(NTSTATUS status, ULONG_PTR information, LPDWORD bytes) {
  if (bytes != nullptr) *bytes = NT_ERROR(status) ? 0 : static_cast<DWORD>(information);
  if (!NT_SUCCESS(status)) return win32::FailWithStatus(status);
  return TRUE;
}

// Runs `call(event, statusBlock)` the way the Win32 call does for the
// handle's mode and the caller's OVERLAPPED.
template <typename Call>
BOOL Issue(LPOVERLAPPED overlapped, LPDWORD bytes, const char* what, Call call) {
  if (bytes != nullptr) *bytes = 0;
  if (overlapped != nullptr) {
    overlapped->Internal = static_cast<ULONG_PTR>(STATUS_PENDING);
    overlapped->InternalHigh = 0;
    NTSTATUS status = call(overlapped->hEvent, StatusBlockOf(overlapped));
    if (status == STATUS_PENDING) {
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    return Result(status, overlapped->InternalHigh, bytes);
  }
  IO_STATUS_BLOCK iosb{};
  NTSTATUS status = call(nullptr, &iosb);
  // The platform would write the result into this frame after the call had
  // returned; an overlapped handle needs an OVERLAPPED for a request that
  // pends.
  NT_ASSERT_MSG(status != STATUS_PENDING,
                "%s on an overlapped handle without an OVERLAPPED, and the driver left the request pending", what);
  return Result(status, iosb.Information, bytes);
}

PLARGE_INTEGER OffsetOf(const OVERLAPPED* overlapped, LARGE_INTEGER& offset) {
  if (overlapped == nullptr) return nullptr;
  offset.u.LowPart = overlapped->Offset;
  offset.u.HighPart = static_cast<LONG>(overlapped->OffsetHigh);
  return &offset;
}

}  // namespace

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  return Issue(lpOverlapped, lpBytesReturned, "DeviceIoControl", [&](HANDLE event, PIO_STATUS_BLOCK iosb) {
    return NtDeviceIoControlFile(hDevice, event, nullptr, nullptr, iosb, dwIoControlCode, lpInBuffer, nInBufferSize,
                                 lpOutBuffer, nOutBufferSize);
  });
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  if (win32::DiskFile* file = win32::ReferenceDiskFile(hFile)) {
    const BOOL done = win32::ReadDiskFile(file, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
    win32::DereferenceDiskFile(file);
    return done;
  }
  if (win32::ConsoleHandle* console = win32::ReferenceConsole(hFile)) {
    const BOOL done = win32::ReadFromConsole(console, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead);
    win32::DereferenceConsole(console);
    return done;
  }
  LARGE_INTEGER offset;
  PLARGE_INTEGER byteOffset = OffsetOf(lpOverlapped, offset);
  return Issue(lpOverlapped, lpNumberOfBytesRead, "ReadFile", [&](HANDLE event, PIO_STATUS_BLOCK iosb) {
    return NtReadFile(hFile, event, nullptr, nullptr, iosb, lpBuffer, nNumberOfBytesToRead, byteOffset, nullptr);
  });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  if (win32::DiskFile* file = win32::ReferenceDiskFile(hFile)) {
    const BOOL done =
        win32::WriteDiskFile(file, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
    win32::DereferenceDiskFile(file);
    return done;
  }
  if (win32::ConsoleHandle* console = win32::ReferenceConsole(hFile)) {
    const BOOL done = win32::WriteToConsole(console, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten);
    win32::DereferenceConsole(console);
    return done;
  }
  LARGE_INTEGER offset;
  PLARGE_INTEGER byteOffset = OffsetOf(lpOverlapped, offset);
  return Issue(lpOverlapped, lpNumberOfBytesWritten, "WriteFile", [&](HANDLE event, PIO_STATUS_BLOCK iosb) {
    return NtWriteFile(hFile, event, nullptr, nullptr, iosb, const_cast<LPVOID>(lpBuffer), nNumberOfBytesToWrite,
                       byteOffset, nullptr);
  });
}

BOOL GetOverlappedResult(HANDLE, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  if (StatusOf(lpOverlapped) == STATUS_PENDING) {
    if (!bWait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    // File objects are not waitable here, so the request's own event is
    // what tells of its completion.
    NT_ASSERT_MSG(lpOverlapped->hEvent != nullptr,
                  "GetOverlappedResult waiting for a request that has no event in its OVERLAPPED");
    if (WaitForSingleObject(lpOverlapped->hEvent, INFINITE) != WAIT_OBJECT_0) return FALSE;
  }
  return Result(StatusOf(lpOverlapped), lpOverlapped->InternalHigh, lpNumberOfBytesTransferred);
}

BOOL CancelIo(HANDLE hFile) {
  IO_STATUS_BLOCK iosb{};
  NTSTATUS status = NtCancelIoFile(hFile, &iosb);
  if (!NT_SUCCESS(status)) return win32::FailWithStatus(status);
  return TRUE;
}
