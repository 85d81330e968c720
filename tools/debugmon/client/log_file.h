// A log file of the monitor in the machine's file system: the file of all
// drivers or of one driver. Opening creates the file when it does not exist
// and appends to it when it does; the caller's reply tells the user which.
#pragma once

#include <string>
#include <string_view>

#include "windows.h"

namespace debugmon {

enum class LogOpen { Created, Appended, Failed };

class LogFile {
 public:
  LogFile() = default;
  ~LogFile() { Close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&& other) noexcept;

  // `name` is what the user typed; `path` where it lies.
  LogOpen Open(const std::string& name, const std::string& path);
  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  const std::string& Name() const { return name_; }
  // False when the text did not reach the file.
  bool Write(std::string_view text);
  void Close();

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string name_;
};

}  // namespace debugmon
