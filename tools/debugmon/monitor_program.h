// The monitor's pieces put together: the driver connection with its line
// sink, the interpreter, the TELNET daemon and its poll thread, and in
// console mode the command file and the console's input thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/driver_client.h"
#include "service/event_messages.h"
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
  // The service's start: the driver, the client drivers and TELNET, no
  // command file and no console. `logEvent` hears the id of a failure's
  // event; false on a failure.
  bool StartServiceMonitor(const std::function<void(DWORD eventId)>& logEvent);
  // The 2-second loop until the quit flag is up; the program's exit code.
  int RunMainLoop();
  // One pass of the main loop: 2 seconds, then the TELNET idle count lowered
  // while a client holds the input.
  void IdlePass();
  // The stop of a quit command: "Terminating WyxMon! ", detach, quit flag;
  // false when the detach failed.
  bool Terminate();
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
