/*
 * Owns one file handle at a time and writes text through it unbuffered by this class. An invalid
 * handle means closed, and Open, the moves and the destructor all rely on that one mark.
 */
#include "client/log_file.h"

#include <utility>

namespace debugmon {
namespace {

// Others may read the log while it is open but not write to it, so opening the same path a second
// time fails.
HANDLE OpenForWriting(const std::string& path, DWORD disposition) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

}  // namespace

LogFile::LogFile(LogFile&& other) noexcept
    : file_(std::exchange(other.file_, INVALID_HANDLE_VALUE)), name_(std::move(other.name_)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, INVALID_HANDLE_VALUE);
    name_ = std::move(other.name_);
  }
  return *this;
}

LogOpen LogFile::Open(const std::string& name, const std::string& path) {
  Close();
  // An existing log is never truncated: it is created only when new.
  LogOpen result = LogOpen::Created;
  file_ = OpenForWriting(path, CREATE_NEW);
  // Only an existing file leads to the second attempt; other errors, such as a missing directory,
  // end as Failed.
  if (file_ == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    result = LogOpen::Appended;
    file_ = OpenForWriting(path, OPEN_EXISTING);
    if (file_ != INVALID_HANDLE_VALUE && SetFilePointer(file_, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
      Close();
    }
  }
  if (file_ == INVALID_HANDLE_VALUE) return LogOpen::Failed;
  name_ = name;
  return result;
}

bool LogFile::Write(std::string_view text) {
  if (!IsOpen()) return false;
  DWORD written = 0;
  // A partial write counts as a failure too. The file stays open, so later lines are still tried.
  return WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

void LogFile::Close() {
  if (IsOpen()) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  name_.clear();
}

}  // namespace debugmon
