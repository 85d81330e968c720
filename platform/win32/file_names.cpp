// Calls on files and directories by name, and on an open file's position.
#include <sys/stat.h>

#include <filesystem>

#include "disk_files.h"
#include "machine/file_system.h"

namespace fs = std::filesystem;

namespace {

// Calls by name resolve the caller's path to a host path, look at what is there and refuse
// unsuitable cases before changing anything; then they do the work through std::filesystem and
// bring the stored attributes into line. Attributes live in two places: read-only is the host
// file's permission, while hidden, system and archive are kept by the machine under the host path.
// Calls on an open handle instead reference the disk file, pass the request on and drop the
// reference.
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// The return type follows the second argument, so one helper serves BOOL and DWORD calls; the
// DWORD sentinels are cast for that reason.
template <typename T>
T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

enum class Kind { Missing, File, Directory };

Kind KindOf(const std::string& host) {
  struct stat info {};
  // Any failure of stat counts as missing, and whatever is not a directory counts as a file.
  if (stat(host.c_str(), &info) != 0) return Kind::Missing;
  return S_ISDIR(info.st_mode) ? Kind::Directory : Kind::File;
}

// ERROR_FILE_NOT_FOUND when only the last component is missing, else
// ERROR_PATH_NOT_FOUND, as the platform tells them apart.
DWORD MissingError(const machine::MachinePath& path) {
  // For C:\gone\ro.txt without a folder "gone" the parent is no directory, which gives
  // ERROR_PATH_NOT_FOUND; for C:\ro.txt the parent exists, which gives ERROR_FILE_NOT_FOUND.
  return KindOf(fs::path(path.host).parent_path().string()) == Kind::Directory ? ERROR_FILE_NOT_FOUND
                                                                               : ERROR_PATH_NOT_FOUND;
}

void SetReadOnly(const std::string& host, bool readOnly) {
  std::error_code ignored;
  // The whole mode is replaced, not adjusted: 0444 for read-only, 0644 otherwise.
  fs::permissions(host, readOnly ? fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read
                                 : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read,
                  ignored);
}

BOOL Succeed() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  machine::MachinePath path;
  if (!win32::ResolveCallerPath(lpFileName, path)) return INVALID_FILE_ATTRIBUTES;
  const Kind kind = KindOf(path.host);
  if (kind == Kind::Missing) return Fail(MissingError(path), static_cast<DWORD>(INVALID_FILE_ATTRIBUTES));
  DWORD attributes = machine::StoredFileAttributes(path.host, kind == Kind::Directory);
  if (kind == Kind::Directory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (win32::IsReadOnlyOnHost(path.host)) attributes |= FILE_ATTRIBUTE_READONLY;
  SetLastError(ERROR_SUCCESS);
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is returned just when no other attribute
  // is set.
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  machine::MachinePath path;
  if (!win32::ResolveCallerPath(lpFileName, path)) return FALSE;
  if (KindOf(path.host) == Kind::Missing) return Fail(MissingError(path), FALSE);
  SetReadOnly(path.host, (dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0);
  // The mask keeps read-only, normal and directory out of the store, since they are derived when
  // attributes are read. Setting READONLY | HIDDEN changes the host mode and stores HIDDEN alone.
  machine::StoreFileAttributes(path.host, dwFileAttributes & kStoredAttributes);
  return Succeed();
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  machine::MachinePath from, to;
  if (!win32::ResolveCallerPath(lpExistingFileName, from) || !win32::ResolveCallerPath(lpNewFileName, to)) {
    return FALSE;
  }
  // The source is judged before the target, so when both are unsuitable the caller gets the
  // source's error.
  const Kind source = KindOf(from.host);
  if (source == Kind::Missing) return Fail(MissingError(from), FALSE);
  if (source == Kind::Directory) return Fail(ERROR_ACCESS_DENIED, FALSE);
  const Kind target = KindOf(to.host);
  if (target == Kind::Directory) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // Tested before the read-only check, so a caller that asked not to overwrite gets
  // ERROR_FILE_EXISTS even for a read-only target.
  if (target == Kind::File && bFailIfExists) return Fail(ERROR_FILE_EXISTS, FALSE);
  if (target == Kind::File && win32::IsReadOnlyOnHost(to.host)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (target == Kind::Missing && KindOf(fs::path(to.host).parent_path().string()) != Kind::Directory) {
    return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  }
  // OpensAllow sets the sharing error itself, so there is no Fail here. The source needs to be
  // readable beside its opens and the target writable beside its own.
  if (!win32::OpensAllow(from.host, GENERIC_READ) || !win32::OpensAllow(to.host, GENERIC_WRITE)) return FALSE;
  std::error_code error;
  fs::copy_file(from.host, to.host, fs::copy_options::overwrite_existing, error);
  if (error) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // The copy takes the source's attributes and, like a new file, is marked
  // for archiving.
  SetReadOnly(to.host, win32::IsReadOnlyOnHost(from.host));
  machine::StoreFileAttributes(to.host, machine::StoredFileAttributes(from.host, false) | FILE_ATTRIBUTE_ARCHIVE);
  return Succeed();
}

BOOL DeleteFileA(LPCSTR lpFileName) {
  machine::MachinePath path;
  if (!win32::ResolveCallerPath(lpFileName, path)) return FALSE;
  const Kind kind = KindOf(path.host);
  if (kind == Kind::Missing) return Fail(MissingError(path), FALSE);
  if (kind == Kind::Directory || win32::IsReadOnlyOnHost(path.host)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!win32::OpensAllow(path.host, DELETE)) return FALSE;
  std::error_code error;
  // remove also returns false, without an error, when there was nothing to remove; both outcomes
  // are reported as a failure.
  if (!fs::remove(path.host, error)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // Without this a later file at the same host path could take over the deleted file's attributes.
  machine::ForgetStoredFileAttributes(path.host);
  return Succeed();
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  machine::MachinePath from, to;
  if (!win32::ResolveCallerPath(lpExistingFileName, from)) return FALSE;
  // A null new name asks for deletion, which is accepted only together with the delay flag.
  const bool toDelete = lpNewFileName == nullptr;
  if (!toDelete && !win32::ResolveCallerPath(lpNewFileName, to)) return FALSE;
  const Kind source = KindOf(from.host);
  if (source == Kind::Missing) return Fail(MissingError(from), FALSE);
  if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    // A file in use can be replaced at the next boot: that is what the
    // delay is for, so the opens are not asked.
    machine::RecordPendingFileOperation(from.machine, toDelete ? std::string() : to.machine,
                                        (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0);
    return Succeed();
  }
  // Placed after the delayed branch, because there a null target is a valid request.
  if (toDelete) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const Kind target = KindOf(to.host);
  // A move onto the file's own host path skips these checks; otherwise it would fail with
  // ERROR_ALREADY_EXISTS against itself.
  if (target != Kind::Missing && from.host != to.host) {
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS, FALSE);
    if (target == Kind::Directory || win32::IsReadOnlyOnHost(to.host)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // Replacing the target removes it, so its opens must permit deletion.
    if (!win32::OpensAllow(to.host, DELETE)) return FALSE;
  }
  if (KindOf(fs::path(to.host).parent_path().string()) != Kind::Directory) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  // A rename takes the old name away, so the source's opens must share delete too.
  if (!win32::OpensAllow(from.host, DELETE)) return FALSE;
  std::error_code error;
  // rename replaces an existing target file by itself, so the target is not deleted first.
  fs::rename(from.host, to.host, error);
  if (error) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // Stored attributes are kept by host path and have to follow the file to its new one.
  machine::MoveStoredFileAttributes(from.host, to.host);
  return Succeed();
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return MoveFileExA(lpExistingFileName, lpNewFileName, 0);
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  machine::MachinePath path;
  if (!win32::ResolveCallerPath(lpPathName, path)) return FALSE;
  // A file of that name blocks the directory just as an existing directory does.
  if (KindOf(path.host) != Kind::Missing) return Fail(ERROR_ALREADY_EXISTS, FALSE);
  if (KindOf(fs::path(path.host).parent_path().string()) != Kind::Directory) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  std::error_code error;
  if (!fs::create_directory(path.host, error)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  return Succeed();
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  machine::MachinePath path;
  if (!win32::ResolveCallerPath(lpPathName, path)) return FALSE;
  const Kind kind = KindOf(path.host);
  if (kind == Kind::Missing) return Fail(MissingError(path), FALSE);
  if (kind == Kind::File) return Fail(ERROR_DIRECTORY, FALSE);
  // The root is refused before its contents are looked at, so the answer is the same whether or
  // not it is empty.
  if (path.isRoot) return Fail(ERROR_ACCESS_DENIED, FALSE);
  std::error_code error;
  // Asked separately so that a directory with contents gets its own error code instead of the
  // general ERROR_ACCESS_DENIED below.
  if (!fs::is_empty(path.host, error)) return Fail(ERROR_DIR_NOT_EMPTY, FALSE);
  if (!fs::remove(path.host, error)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  machine::ForgetStoredFileAttributes(path.host);
  return Succeed();
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  win32::DiskFile* file = win32::ReferenceDiskFile(hFile);
  // The lookup leaves the last error untouched when the handle is something else, so it has to be
  // set here.
  if (file == nullptr) return Fail(ERROR_INVALID_HANDLE, static_cast<DWORD>(INVALID_SET_FILE_POINTER));
  const DWORD at = win32::SeekDiskFile(file, lDistanceToMove, lpDistanceToMoveHigh, dwMoveMethod);
  win32::DereferenceDiskFile(file);
  return at;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  win32::DiskFile* file = win32::ReferenceDiskFile(hFile);
  if (file == nullptr) return Fail(ERROR_INVALID_HANDLE, static_cast<DWORD>(INVALID_FILE_SIZE));
  // The size is taken while the reference is held, and the reference is dropped only afterwards.
  const DWORD size = win32::DiskFileSize(file, lpFileSizeHigh);
  win32::DereferenceDiskFile(file);
  return size;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  // Writes reach the host file at once; there is nothing held back.
  win32::DiskFile* file = win32::ReferenceDiskFile(hFile);
  if (file == nullptr) return Fail(ERROR_INVALID_HANDLE, FALSE);
  win32::DereferenceDiskFile(file);
  return Succeed();
}
