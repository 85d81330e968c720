// Files of the machine's file system behind Win32 handles: one object per
// open, holding the host file, the access it was opened for and the sharing
// it allows, checked against every other open of the same file.
#pragma once

#include <string>

#include "machine/file_system.h"
#include "windows.h"

namespace win32 {

// Resolves a caller's name against the calling program's current
// directory; false with the last error set when it cannot be.
bool ResolveCallerPath(LPCSTR name, machine::MachinePath& resolved);

HANDLE OpenDiskFile(const machine::MachinePath& path, DWORD desiredAccess, DWORD shareMode, DWORD disposition,
                    DWORD flagsAndAttributes);

struct DiskFile;
// The disk file behind `handle` referenced for a call, or null (last error
// untouched) when the handle is something else.
DiskFile* ReferenceDiskFile(HANDLE handle);
void DereferenceDiskFile(DiskFile* file);

BOOL ReadDiskFile(DiskFile* file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteDiskFile(DiskFile* file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
DWORD SeekDiskFile(DiskFile* file, LONG low, PLONG high, DWORD method);
DWORD DiskFileSize(DiskFile* file, LPDWORD high);

// Whether an operation by name that needs `access` (DELETE, GENERIC_READ)
// on the host file may go on beside its opens; sets ERROR_SHARING_VIOLATION
// when not.
bool OpensAllow(const std::string& host, DWORD access);

// The host file's read-only attribute.
bool IsReadOnlyOnHost(const std::string& host);

}  // namespace win32
