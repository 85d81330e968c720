// Consoles: what a program's standard input, output and error reach. A
// console holds the input typed for it (a platform wait takes it, so a
// program waiting for a key leaves the machine idle) and passes output to
// its device: a capture that tests read, or a terminal (the host's, or a
// pseudo-terminal of a test) where clearing and positioning are ANSI
// sequences.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "nt/ke.h"
#include "nt/ps.h"

namespace machine {

class Console {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  Console();
  virtual ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Output and error text, with the cursor followed.
  void Write(std::string_view text, bool error);
  // Writes `count` copies of `c` from (column, row) on, within the screen,
  // leaving the cursor where it was; returns how many were written.
  int Fill(char c, int count, int column, int row);
  void SetCursor(int column, int row);
  void Cursor(int& column, int& row);

  // Input: bytes arrive from the device or a test.
  void Type(std::string_view bytes);
  // A line as the platform's console gives it in line mode: up to CR or LF,
  // ending in CR LF, echoed on consoles that do not echo themselves; at most
  // `limit` bytes, the rest stays for the next read. Empty once the input
  // has ended.
  std::string ReadLine(std::size_t limit);
  // One byte without echo; -1 once the input has ended.
  int ReadKey();
  void FlushInput();
  // No more input will come (the terminal closed).
  void EndInput();

 protected:
  // The device: output bytes, and the mode a one-key read wants.
  virtual void Emit(std::string_view bytes, bool error) = 0;
  virtual void KeyMode(bool raw) { (void)raw; }
  // Whether the device shows typed characters itself.
  virtual bool EchoesInput() const { return false; }

 private:
  int WaitForInput();  // the next byte, -1 at the end
  void Follow(std::string_view text);

  std::mutex lock_;
  KEVENT inputReady_;
  std::string input_;
  std::string unread_;  // the rest of a line a read took, already echoed
  bool ended_ = false;
  int column_ = 0;
  int row_ = 0;
};

// A console whose output tests read and whose input they type.
class CaptureConsole : public Console {
 public:
  // Output and error, in order, as written.
  std::string Output();
  std::string TakeOutput();

 protected:
  void Emit(std::string_view bytes, bool error) override;

 private:
  std::mutex outputLock_;
  std::string output_;
};

// A console on a terminal's file descriptors: a host thread reads the input
// descriptor; the terminal is in raw mode only while a one-key read waits.
std::shared_ptr<Console> MakeTerminalConsole(int inputFd, int outputFd, int errorFd);

// The console a process uses; a process started without one uses the
// machine's default console (a capture until the host attaches another).
void AttachConsole(PEPROCESS process, std::shared_ptr<Console> console);
std::shared_ptr<Console> ConsoleOf(PEPROCESS process);
void SetDefaultConsole(std::shared_ptr<Console> console);
std::shared_ptr<Console> DefaultConsole();
void DetachConsole(PEPROCESS process);

}  // namespace machine
