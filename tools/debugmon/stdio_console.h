// The program's console over the C runtime's standard input and output,
// which `sorvant run` connects to the host's terminal: a key is read as the
// terminal hands it over (after its line is entered), and clearing the
// screen is an ANSI sequence.
#pragma once

#include "commands/monitor_console.h"

namespace debugmon {

class StdioConsole : public MonitorConsole {
 public:
  void Write(std::string_view text) override;
  int ReadKey() override;
  std::string ReadLine(std::size_t maximum) override;
  void DiscardInput() override {}
  ClearResult Clear() override;
};

}  // namespace debugmon
