// MonitorOutput: the text sink of the whole program. Writers append and
// flush; a flush sends the collected text to the TELNET clients (once the
// daemon is connected) and to the console (while its sink is on).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "client/platform_lock.h"

namespace debugmon {

class MonitorOutput {
 public:
  using Sink = std::function<void(std::string_view)>;

  explicit MonitorOutput(Sink console) : console_(std::move(console)) {}

  void SetConsoleOn(bool on);
  void ConnectTelnet(Sink telnet);
  void DisconnectTelnet();

  void Append(std::string_view text);
  void Flush();
  // Append and flush.
  void Write(std::string_view text);
  // Straight to the console, past the clients: the monitor's own errors.
  void WriteConsoleOnly(std::string_view text);

 private:
  CriticalSection lock_;
  std::string text_;
  Sink console_;
  bool consoleOn_ = true;
  Sink telnet_;
};

}  // namespace debugmon
