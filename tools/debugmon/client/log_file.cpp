#include "client/log_file.h"

#include <utility>

namespace debugmon {

LogFile::LogFile(LogFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), name_(std::move(other.name_)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

LogOpen LogFile::Open(const std::string& name, const std::string& path) {
  Close();
  // "x": created only when it does not exist yet, so an existing log is
  // never truncated.
  LogOpen result = LogOpen::Created;
  file_ = std::fopen(path.c_str(), "wbx");
  if (file_ == nullptr) {
    result = LogOpen::Appended;
    file_ = std::fopen(path.c_str(), "ab");
  }
  if (file_ == nullptr) return LogOpen::Failed;
  name_ = name;
  return result;
}

bool LogFile::Write(std::string_view text) {
  if (file_ == nullptr) return false;
  return std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fflush(file_) == 0;
}

void LogFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  name_.clear();
}

}  // namespace debugmon
