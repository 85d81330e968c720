// What the monitor's threads share: the output, the debug device, the
// client drivers, the all-drivers log, the input lock and the quit flag.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "client/driver_map.h"
#include "client/log_file.h"
#include "client/monitor_output.h"
#include "client/wyx_requests.h"
#include "windows.h"

namespace debugmon {

class Monitor {
 public:
  // `console` takes the console's text; `ended` hears that the program
  // ends on a failed driver request, with the exit code.
  Monitor(MonitorOutput::Sink console, std::function<void(int)> ended = nullptr);
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // The input lock: an unnamed mutex; false when it cannot be made.
  bool CreateInputLock();
  void CloseInputLock();
  // Waits without time limit; on failure writes the error and flushes.
  bool TakeInput();
  bool ReleaseInput();

  // Ends the program with `exitCode`: the quit flag goes up and the main
  // loop returns the code.
  void EndProgram(int exitCode);
  bool Quitting() const { return quit_.load(); }
  void SetQuit() { quit_.store(true); }
  int ExitCode() const { return exitCode_.load(); }

  MonitorOutput output;
  WyxDevice device;
  DriverMap drivers;
  LogFile allDriversLog;
  // Where a log named by a TELNET client is made.
  std::string logDirectory;
  // The driver of the last line the reader wrote, for the lines that
  // continue it.
  std::string lastLineDriver;

 private:
  HANDLE inputLock_ = nullptr;
  std::atomic<bool> quit_{false};
  std::atomic<int> exitCode_{0};
  std::function<void(int)> ended_;
};

}  // namespace debugmon
