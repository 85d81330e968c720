// Files and directories of the machine's file system: C:\ with \Windows,
// \Windows\System32 and its drivers folder, and the drives the machine's
// configuration adds. CreateFile, ReadFile, WriteFile and CloseHandle reach
// files here as they reach devices (win32/file_io.h).
#pragma once

#include "win32/base_types.h"

#define MAX_PATH 260
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFF
#define INVALID_FILE_SIZE 0xFFFFFFFF
#define INVALID_SET_FILE_POINTER 0xFFFFFFFF
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using WIN32_FIND_DATA = WIN32_FIND_DATAA;
using LPWIN32_FIND_DATA = WIN32_FIND_DATAA*;

// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND
// when there is nothing of that name.
DWORD GetFileAttributesA(LPCSTR lpFileName);
// Read-only, hidden, system and archive; FILE_ATTRIBUTE_NORMAL clears them.
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
BOOL DeleteFileA(LPCSTR lpFileName);
// With MOVEFILE_DELAY_UNTIL_REBOOT the rename (or, with no new name, the
// delete) is recorded and carried out when the machine boots next.
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Only an empty directory: else ERROR_DIR_NOT_EMPTY.
BOOL RemoveDirectoryA(LPCSTR lpPathName);

// '*' and '?' in the last component, matched without regard to case; a
// directory other than a root also lists "." and "..". Names come in order.
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL FlushFileBuffers(HANDLE hFile);

// The directory calls return the length without the NUL, or, when the
// buffer is too small, the size it needs with the NUL.
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
// Each program has its own, starting where its starter said (else C:\).
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
BOOL SetCurrentDirectoryA(LPCSTR lpPathName);
// "C:\Windows\Temp\".
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
// lpPathName\PPPuuuu.TMP with the first three characters of the prefix and
// uUnique in hex; with uUnique 0 the first free number is taken and the file
// is created. Returns the number used.
UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);
// C: is fixed; other letters as the machine's configuration says. NULL
// names the current directory's drive.
UINT GetDriveTypeA(LPCSTR lpRootPathName);
// The full machine path of a name; lpFilePart (if given) points at its last
// component in lpBuffer.
DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);

inline DWORD GetFileAttributes(LPCSTR name) { return GetFileAttributesA(name); }
inline BOOL SetFileAttributes(LPCSTR name, DWORD attributes) { return SetFileAttributesA(name, attributes); }
inline BOOL CopyFile(LPCSTR from, LPCSTR to, BOOL failIfExists) { return CopyFileA(from, to, failIfExists); }
inline BOOL DeleteFile(LPCSTR name) { return DeleteFileA(name); }
inline BOOL MoveFileEx(LPCSTR from, LPCSTR to, DWORD flags) { return MoveFileExA(from, to, flags); }
inline BOOL MoveFile(LPCSTR from, LPCSTR to) { return MoveFileA(from, to); }
inline BOOL CreateDirectory(LPCSTR name, LPSECURITY_ATTRIBUTES security) { return CreateDirectoryA(name, security); }
inline BOOL RemoveDirectory(LPCSTR name) { return RemoveDirectoryA(name); }
inline HANDLE FindFirstFile(LPCSTR name, LPWIN32_FIND_DATAA data) { return FindFirstFileA(name, data); }
inline BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATAA data) { return FindNextFileA(find, data); }
inline UINT GetSystemDirectory(LPSTR buffer, UINT size) { return GetSystemDirectoryA(buffer, size); }
inline UINT GetWindowsDirectory(LPSTR buffer, UINT size) { return GetWindowsDirectoryA(buffer, size); }
inline DWORD GetCurrentDirectory(DWORD size, LPSTR buffer) { return GetCurrentDirectoryA(size, buffer); }
inline BOOL SetCurrentDirectory(LPCSTR name) { return SetCurrentDirectoryA(name); }
inline DWORD GetTempPath(DWORD size, LPSTR buffer) { return GetTempPathA(size, buffer); }
inline UINT GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR name) {
  return GetTempFileNameA(path, prefix, unique, name);
}
inline UINT GetDriveType(LPCSTR root) { return GetDriveTypeA(root); }
inline DWORD GetFullPathName(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  return GetFullPathNameA(name, size, buffer, filePart);
}
