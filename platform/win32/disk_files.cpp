// Open files of the machine's file system and the platform's sharing rules.
#include "disk_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "machine/process_environment.h"
#include "nt/ex.h"
#include "nt/ob.h"
#include "nt/ps.h"
#include "ntctl/fatal.h"

namespace win32 {

// The body of a "File" object, shared by all handles to one open. The host path is its key in the
// open table and must not change while it is listed there.
struct DiskFile {
  int fd = -1;
  std::string host;
  DWORD access = 0;  // kRead, kWrite, kDelete
  // Uses the same bits as access, so that one open's access can be masked directly against
  // another's sharing.
  DWORD share = 0;
};

namespace {

constexpr DWORD kRead = 1, kWrite = 2, kDelete = 4;

void CloseDiskFile(PVOID object, ULONG handlesLeft);
// Ends the C++ lifetime and no more: the memory belongs to the object manager, and the descriptor
// is closed by CloseDiskFile.
void DeleteDiskFile(PVOID object) { static_cast<DiskFile*>(object)->~DiskFile(); }

// Also serves as the type check in ReferenceDiskFile, which turns away handles to other kinds of
// object.
OBJECT_TYPE diskFileType{"File", CloseDiskFile, DeleteDiskFile, MakePoolTag("W32F")};

// Lists the current opens of each host path. The lock covers the map and the lists in it.
struct OpenTable {
  std::mutex lock;
  std::map<std::string, std::vector<DiskFile*>> opens;  // by host path
};

OpenTable& Opens() {
  // Allocated once and never destroyed, so files closed while the process is exiting still find
  // the table.
  static auto* table = new OpenTable;
  return *table;
}

// Folds generic and specific rights into three bits: GENERIC_READ | GENERIC_WRITE becomes 3 and
// GENERIC_ALL becomes 7. Other rights are dropped and play no part in sharing.
DWORD AccessOf(DWORD desired) {
  DWORD access = 0;
  if (desired & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) access |= kRead;
  if (desired & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) access |= kWrite;
  if (desired & (DELETE | GENERIC_ALL)) access |= kDelete;
  return access;
}

DWORD ShareOf(DWORD shareMode) {
  return ((shareMode & FILE_SHARE_READ) ? kRead : 0) | ((shareMode & FILE_SHARE_WRITE) ? kWrite : 0) |
         ((shareMode & FILE_SHARE_DELETE) ? kDelete : 0);
}

// Each open must allow what the other asks for.
bool CompatibleLocked(const std::string& host, DWORD access, DWORD share) {
  // The caller must hold the table's lock. Suppose a file is open with access 1 and share 1
  // (read): a new open with access 3 leaves 3 & ~1 = 2, the write bit, and is refused.
  auto found = Opens().opens.find(host);
  if (found == Opens().opens.end()) return true;
  return std::all_of(found->second.begin(), found->second.end(), [&](const DiskFile* other) {
    return (access & ~other->share) == 0 && (other->access & ~share) == 0;
  });
}

void CloseDiskFile(PVOID object, ULONG handlesLeft) {
  // Duplicated handles share one open, so its sharing claims last until the last of them is
  // closed.
  if (handlesLeft != 0) return;
  auto* file = static_cast<DiskFile*>(object);
  {
    std::lock_guard guard(Opens().lock);
    auto& list = Opens().opens[file->host];
    list.erase(std::remove(list.begin(), list.end(), file), list.end());
    // Dropping the empty list keeps the map from growing with each path that was once opened.
    if (list.empty()) Opens().opens.erase(file->host);
  }
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}

// Errno values without a case of their own become ERROR_GEN_FAILURE.
DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    default: return ERROR_GEN_FAILURE;
  }
}

// Sets the last error and hands back the caller's failure value in one expression. The return type
// follows that value, so it serves BOOL, HANDLE and DWORD functions alike.
template <typename T>
T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

}  // namespace

// Relative names are resolved against the calling process's current directory. On failure the last
// error is set, so callers can return at once; on success it is left alone.
bool ResolveCallerPath(LPCSTR name, machine::MachinePath& resolved) {
  if (name == nullptr || *name == '\0') return Fail(ERROR_PATH_NOT_FOUND, false);
  switch (machine::ResolveMachinePath(name, machine::CurrentDirectoryOf(PsGetCurrentProcess()), resolved)) {
    case machine::PathError::None: return true;
    case machine::PathError::InvalidName: return Fail(ERROR_INVALID_NAME, false);
    case machine::PathError::PathNotFound: return Fail(ERROR_PATH_NOT_FOUND, false);
    case machine::PathError::BadNetPath: return Fail(ERROR_BAD_NETPATH, false);
  }
  return Fail(ERROR_INVALID_NAME, false);
}

// Looks at the owner's write bit, the one OpenDiskFile clears for FILE_ATTRIBUTE_READONLY. A
// missing file counts as writable.
bool IsReadOnlyOnHost(const std::string& host) {
  struct stat info {};
  return stat(host.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

// Checks what exists and what the disposition allows first, then the sharing rules, and only then
// touches the file on the host. A refused open therefore neither creates nor truncates anything.
HANDLE OpenDiskFile(const machine::MachinePath& path, DWORD desiredAccess, DWORD shareMode, DWORD disposition,
                    DWORD flagsAndAttributes) {
  struct stat info {};
  const bool exists = stat(path.host.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  if (!exists) {
    // Tells a missing folder from a missing file: the former is ERROR_PATH_NOT_FOUND whatever the
    // disposition, the latter is judged by the disposition below.
    const std::string parent = path.host.substr(0, path.host.find_last_of('/'));
    struct stat parentInfo {};
    if (stat(parent.c_str(), &parentInfo) != 0 || !S_ISDIR(parentInfo.st_mode)) {
      return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    }
  }
  const DWORD access = AccessOf(desiredAccess);
  const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  switch (disposition) {
    case CREATE_NEW:
      if (exists) return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
      break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      if (!exists) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
      if (disposition == TRUNCATE_EXISTING && !(access & kWrite)) {
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
      }
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: break;
    default: return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  // The host may let its user write anything; the attribute decides here.
  if (exists && (access & kWrite || truncates) && IsReadOnlyOnHost(path.host)) {
    return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  }
  PVOID body = nullptr;
  NTSTATUS status = ObCreateObject(&diskFileType, sizeof(DiskFile), &body);
  if (!NT_SUCCESS(status)) return Fail(ERROR_NOT_ENOUGH_MEMORY, INVALID_HANDLE_VALUE);
  auto* file = new (body) DiskFile{-1, path.host, access, ShareOf(shareMode)};
  {
    // Held from the sharing check until the open is listed, so that two conflicting opens cannot
    // both pass the check.
    std::lock_guard guard(Opens().lock);
    if (!CompatibleLocked(path.host, file->access, file->share)) {
      ObDereferenceObject(body);
      return Fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    }
    // Write access opens the host file for reading too, so the descriptor does not enforce
    // write-only access; ReadDiskFile checks the access bits itself.
    int flags = O_CLOEXEC | ((access & kWrite) ? O_RDWR : O_RDONLY);
    // If the file has appeared on the host since the stat above, O_EXCL makes the open fail with
    // ERROR_FILE_EXISTS instead of taking over that file.
    if (!exists) flags |= O_CREAT | O_EXCL;
    if (exists && truncates) flags |= O_TRUNC;
    file->fd = open(path.host.c_str(), flags, 0644);
    if (file->fd < 0) {
      // Saved first, because releasing the object may change errno.
      const int error = errno;
      ObDereferenceObject(body);
      return Fail(ErrorOfErrno(error), INVALID_HANDLE_VALUE);
    }
    Opens().opens[path.host].push_back(file);
  }
  // Attributes are applied to new or replaced files; opening an existing one leaves its attributes
  // alone.
  if (!exists || truncates) {
    const DWORD attributes = flagsAndAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    machine::StoreFileAttributes(path.host, attributes | FILE_ATTRIBUTE_ARCHIVE);
    // Changing the mode does not affect the descriptor already open, so the creator can still
    // write through this handle while later opens for writing are refused.
    if (attributes & FILE_ATTRIBUTE_READONLY) fchmod(file->fd, 0444);
  }
  HANDLE handle = nullptr;
  status = ObInsertObject(body, UserMode, &handle);
  if (!NT_SUCCESS(status)) return Fail(ERROR_TOO_MANY_OPEN_FILES, INVALID_HANDLE_VALUE);
  // Opening or replacing what was there is success that says so.
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
  return handle;
}

// Returns null for a bad handle or one of another type, without setting the last error. A file
// that is returned must be released with DereferenceDiskFile.
DiskFile* ReferenceDiskFile(HANDLE handle) {
  PVOID object = nullptr;
  if (!NT_SUCCESS(ObReferenceObjectByHandle(handle, 0, &diskFileType, UserMode, &object, nullptr))) return nullptr;
  return static_cast<DiskFile*>(object);
}

void DereferenceDiskFile(DiskFile* file) { ObDereferenceObject(file); }

namespace {

// Completes an overlapped call at once, as a file that finished at once does.
BOOL Complete(LPOVERLAPPED overlapped, DWORD count, LPDWORD bytes) {
  if (bytes != nullptr) *bytes = count;
  if (overlapped != nullptr) {
    overlapped->Internal = 0;
    overlapped->InternalHigh = count;
    if (overlapped->hEvent != nullptr) SetEvent(overlapped->hEvent);
  }
  return TRUE;
}

off_t OffsetOf(const OVERLAPPED* overlapped) {
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. OffsetHigh 1 and
  // Offset 0x10 give 0x100000010.
  return static_cast<off_t>((static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
}

}  // namespace

BOOL ReadDiskFile(DiskFile* file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read != nullptr) *read = 0;
  // Needed even where the host would allow it, as a handle opened for writing alone has a readable
  // descriptor.
  if (!(file->access & kRead)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  DWORD done = 0;
  // The host may return fewer bytes than asked. For 100 bytes from a file with 60 left, one pass
  // may bring 60 and the next 0, which ends the loop with 60. With an OVERLAPPED, pread takes its
  // offset from there and leaves the file position alone.
  while (done < count) {
    const ssize_t got = overlapped != nullptr
                            ? pread(file->fd, static_cast<char*>(buffer) + done, count - done, OffsetOf(overlapped) + done)
                            : ::read(file->fd, static_cast<char*>(buffer) + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(ErrorOfErrno(errno), FALSE);
    if (got == 0) break;
    done += static_cast<DWORD>(got);
  }
  // A read at the end of a file succeeds with no bytes.
  return Complete(overlapped, done, read);
}

BOOL WriteDiskFile(DiskFile* file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written != nullptr) *written = 0;
  // Without this check the host would refuse a read-only descriptor with an errno that maps to
  // ERROR_GEN_FAILURE.
  if (!(file->access & kWrite)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  DWORD done = 0;
  while (done < count) {
    const char* from = static_cast<const char*>(buffer) + done;
    const ssize_t put = overlapped != nullptr ? pwrite(file->fd, from, count - done, OffsetOf(overlapped) + done)
                                              : ::write(file->fd, from, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return Fail(ErrorOfErrno(errno), FALSE);
    done += static_cast<DWORD>(put);
  }
  return Complete(overlapped, done, written);
}

// Works out the target position itself instead of leaving it to the host, so that a negative one
// is recognised and reported. From the end of a 100-byte file a distance of -10 leads to 90, and
// -101 fails.
DWORD SeekDiskFile(DiskFile* file, LONG low, PLONG high, DWORD method) {
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  // Without a high part the distance is a signed 32-bit value.
  const std::int64_t distance = high != nullptr
                                    ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*high)) << 32) |
                                                                static_cast<DWORD>(low))
                                    : low;
  // Remembered because finding the file's end moves the position, which a failed seek must put
  // back.
  const off_t current = lseek(file->fd, 0, SEEK_CUR);
  const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : lseek(file->fd, 0, SEEK_END);
  if (base + distance < 0) {
    lseek(file->fd, current, SEEK_SET);
    return Fail(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
  }
  const off_t at = lseek(file->fd, static_cast<off_t>(base + distance), SEEK_SET);
  // Position 0x100000010 is returned as 0x10 with 1 in the high part.
  if (high != nullptr) *high = static_cast<LONG>(static_cast<std::uint64_t>(at) >> 32);
  // A low part of 0xFFFFFFFF is a valid position but equals INVALID_SET_FILE_POINTER, so callers
  // need a cleared last error to tell the two apart. DiskFileSize does the same for
  // INVALID_FILE_SIZE.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(at);
}

DWORD DiskFileSize(DiskFile* file, LPDWORD high) {
  struct stat info {};
  if (fstat(file->fd, &info) != 0) return Fail(ErrorOfErrno(errno), INVALID_FILE_SIZE);
  if (high != nullptr) *high = static_cast<DWORD>(static_cast<std::uint64_t>(info.st_size) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(info.st_size);
}

// Asks whether the current opens of a path would permit an access, without opening anything. Since
// it offers full sharing, only the share modes of the existing opens can refuse: DELETE fails if
// one of them was opened without FILE_SHARE_DELETE.
bool OpensAllow(const std::string& host, DWORD access) {
  std::lock_guard guard(Opens().lock);
  if (CompatibleLocked(host, AccessOf(access), kRead | kWrite | kDelete)) return true;
  return Fail(ERROR_SHARING_VIOLATION, false);
}

}  // namespace win32
