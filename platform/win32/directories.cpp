// The machine's fixed directories, each program's current directory,
// temporary files and drive types.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "disk_files.h"
#include "machine/file_system.h"
#include "machine/process_environment.h"
#include "nt/ps.h"

namespace {

// The platform's way of giving a text: its length without the NUL when it
// fits, else the size needed with the NUL.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  // Nothing is written and the last error stays as it was. A text of 10 characters with size 10
  // returns 11, and with size 11 it is copied and returns 10, so a result below the given size
  // means success.
  if (buffer == nullptr || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

// False for a missing path as well as for a plain file, so callers report both with the same
// error.
bool IsDirectory(const std::string& host) {
  struct stat info {};
  return stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyOut(machine::kSystemDirectory, lpBuffer, uSize); }

UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyOut(machine::kWindowsDirectory, lpBuffer, uSize); }

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  return CopyOut(machine::CurrentDirectoryOf(PsGetCurrentProcess()), lpBuffer, nBufferLength);
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
  machine::MachinePath path;
  // ResolveCallerPath has already set the last error when it fails.
  if (!win32::ResolveCallerPath(lpPathName, path)) return FALSE;
  if (!IsDirectory(path.host)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // The machine's form of the path is stored, not the host's, because it is handed back to
  // programs and is the base for resolving relative names.
  machine::SetCurrentDirectoryOf(PsGetCurrentProcess(), path.machine);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  // The trailing backslash lets the caller append a file name directly.
  return CopyOut(std::string(machine::kTempDirectory) + "\\", lpBuffer, nBufferLength);
}

// With a nonzero uUnique this only builds the name and creates no file. With zero it tries numbers
// from 1 and creates the first free name as an empty file, which stays on disk for the caller.
UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  machine::MachinePath directory;
  if (!win32::ResolveCallerPath(lpPathName, directory)) return 0;
  if (!IsDirectory(directory.host)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  const std::string prefix = std::string(lpPrefixString != nullptr ? lpPrefixString : "").substr(0, 3);
  // A drive's root already ends in a backslash, so none is added there.
  const std::string base = directory.machine + (directory.machine.back() == '\\' ? "" : "\\") + prefix;
  auto nameOf = [&](UINT number) {
    char hex[8];
    // The mask leaves at most four hex digits, which fit the array with their NUL. Prefix "backup"
    // and number 26 give "bac1A.TMP".
    std::snprintf(hex, sizeof hex, "%X", number & 0xFFFF);
    return base + hex + ".TMP";
  };
  if (uUnique != 0) {
    const std::string name = nameOf(uUnique);
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
    return uUnique & 0xFFFF;
  }
  for (UINT number = 1; number <= 0xFFFF; ++number) {
    const std::string name = nameOf(number);
    // CREATE_NEW tests and claims the name in one step, so two callers cannot get the same file. A
    // taken name moves on to the next number, while other errors end the search with the last
    // error from CreateFileA.
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return 0;
    }
    CloseHandle(file);
    std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return number;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

UINT GetDriveTypeA(LPCSTR lpRootPathName) {
  // A null name means the root of the current directory's drive, its first three characters, such
  // as "C:\".
  const std::string root =
      lpRootPathName != nullptr ? lpRootPathName : machine::CurrentDirectoryOf(PsGetCurrentProcess()).substr(0, 3);
  // Only a drive's root names a drive: "C:\" (or "C:").
  if (root.size() < 2 || root[1] != ':' || !std::isalpha(static_cast<unsigned char>(root[0])) ||
      (root.size() > 2 && root.substr(2) != "\\")) {
    return DRIVE_NO_ROOT_DIR;
  }
  return static_cast<UINT>(machine::MachineDriveType(root[0]));
}

DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  machine::MachinePath path;
  if (!win32::ResolveCallerPath(lpFileName, path)) return 0;
  const DWORD length = CopyOut(path.machine, lpBuffer, nBufferLength);
  // The length equals the text's size only when the path was copied, as a short buffer yields one
  // more. For "C:\A\B.TXT" the last backslash is at index 4, so the file part starts at 5; a path
  // ending in a backslash has none.
  if (lpFilePart != nullptr && length == path.machine.size()) {
    const std::size_t slash = path.machine.find_last_of('\\');
    *lpFilePart = slash + 1 < path.machine.size() ? lpBuffer + slash + 1 : nullptr;
  }
  return length;
}
