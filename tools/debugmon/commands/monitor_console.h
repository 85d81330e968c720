// The console as the interpreter and the console input thread use it; the
// program gives the real one, tests a scripted one.
#pragma once

#include <string>
#include <string_view>

namespace debugmon {

// Which step of clearing the screen failed.
enum class ClearResult { Cleared, InfoFailed, FillFailed, CursorFailed };

class MonitorConsole {
 public:
  virtual ~MonitorConsole() = default;
  virtual void Write(std::string_view text) = 0;
  // One key without echo; -1 when the console has no more input or has
  // been told to stop reading.
  virtual int ReadKey() = 0;
  // Makes a ReadKey that waits, and every later one, answer -1: the
  // monitor is ending.
  virtual void StopReading() = 0;
  // One line without its end, at most `maximum` characters.
  virtual std::string ReadLine(std::size_t maximum) = 0;
  virtual void DiscardInput() = 0;
  // Fills the whole screen buffer with blanks and puts the cursor at the top left.
  virtual ClearResult Clear() = 0;
};

}  // namespace debugmon
