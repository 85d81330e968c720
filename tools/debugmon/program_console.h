// The program's console as the monitor uses it: its standard output, a key
// read without echo, line input, and clearing the screen buffer.
#pragma once

#include "commands/monitor_console.h"

namespace debugmon {

class ProgramConsole : public MonitorConsole {
 public:
  void Write(std::string_view text) override;
  int ReadKey() override;
  // A key wait cannot be ended from outside: the console's input must end
  // or a key come.
  void StopReading() override {}
  std::string ReadLine(std::size_t maximum) override;
  void DiscardInput() override;
  ClearResult Clear() override;
};

}  // namespace debugmon
