// The program's console over the standard input and output that `sorvant
// run` connects to the host's terminal: a key is read as the terminal hands
// it over (after its line is entered), and clearing the screen is an ANSI
// sequence. A key is awaited in platform sleeps of 50 ms, so that the wait
// can be told to stop.
#pragma once

#include <atomic>

#include "commands/monitor_console.h"

namespace debugmon {

class StdioConsole : public MonitorConsole {
 public:
  // Unbuffered, so that what the terminal has handed over is seen by the wait.
  StdioConsole();
  void Write(std::string_view text) override;
  int ReadKey() override;
  void StopReading() override { stopped_ = true; }
  std::string ReadLine(std::size_t maximum) override;
  void DiscardInput() override {}
  ClearResult Clear() override;

 private:
  std::atomic<bool> stopped_{false};
};

}  // namespace debugmon
