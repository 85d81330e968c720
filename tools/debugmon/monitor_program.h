// The monitor's pieces put together: the driver connection with its line
// sink, the interpreter, the TELNET daemon and its poll thread, and in
// console mode the command file and the console's input thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/driver_client.h"
#include "commands/console_input.h"
#include "options.h"
#include "telnet/telnet_input.h"

namespace debugmon {

class MonitorProgram {
 public:
  // `console` is null for the service; `ended` hears that a failed driver
  // request ends the program.
  MonitorProgram(const MonitorSettings& settings, MonitorConsole* console, std::function<void(int)> ended = nullptr);
  ~MonitorProgram();
  MonitorProgram(const MonitorProgram&) = delete;
  MonitorProgram& operator=(const MonitorProgram&) = delete;

  // 1 when the monitor runs (perhaps without TELNET), else 0.
  int StartConsoleMonitor();
  // The 2-second loop until the quit flag is up; the program's exit code.
  int RunMainLoop();
  // The stop of a quit command: "Terminating WyxMon! ", detach, quit flag.
  void Terminate();
  // Ends the threads and lets go of the driver, the daemon and the lock.
  void Shutdown();

  Monitor& State() { return monitor_; }
  TelnetDaemon& Daemon() { return daemon_; }

 private:
  bool StartTelnet();

  MonitorSettings settings_;
  MonitorConsole* console_;
  Monitor monitor_;
  DriverClient client_{monitor_};
  Interpreter interpreter_;
  TelnetDaemon daemon_;
  TelnetInput telnet_{monitor_, interpreter_, daemon_};
  std::unique_ptr<ConsoleInput> consoleInput_;
  bool telnetRunning_ = false;
};

}  // namespace debugmon
