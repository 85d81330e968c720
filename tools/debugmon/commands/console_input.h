// The command file run at start and the console's input thread.
#pragma once

#include <functional>
#include <string>

#include "commands/interpreter.h"

namespace debugmon {

inline constexpr char kDefaultCommandFile[] = "wyxcmd.txt";

// Runs each line of the named file (of "wyxcmd.txt" when none is named or
// it cannot be opened) under the input lock; quit commands have no effect.
void RunCommandFile(Monitor& monitor, Interpreter& interpreter, const std::string& name);

// Until the quit flag is up: a blank takes the input lock, shows the prompt
// and interprets one line from the console. A quit command calls `stop`.
class ConsoleInput {
 public:
  ConsoleInput(Monitor& monitor, Interpreter& interpreter, MonitorConsole& console, std::function<void()> stop)
      : monitor_(monitor), interpreter_(interpreter), console_(console), stop_(std::move(stop)) {}
  ~ConsoleInput();
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  bool Start();
  // Stops the console's reading and waits for the thread to end.
  void Join();

 private:
  static DWORD WINAPI ConsoleInputThread(LPVOID context);
  void Run();

  Monitor& monitor_;
  Interpreter& interpreter_;
  MonitorConsole& console_;
  std::function<void()> stop_;
  HANDLE thread_ = nullptr;
};

}  // namespace debugmon
