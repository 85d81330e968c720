// A pseudo-terminal in the test's hands: the test is the person at its
// keyboard and screen (the master side); a program, of the host or of a
// machine, uses the terminal's side. Every wait is bounded in real time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace testsupport {

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Opened() const { return master_ >= 0; }
  // The terminal's side, as a program opens it; null when none was opened.
  const char* TerminalName() const;
  bool Type(std::string_view keys);
  // Waits until the program has put its terminal into raw mode (a key read
  // waits) or `bound` passed; false when it did not.
  bool WaitForRawMode(std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
  // What the terminal showed, until it holds `expected` or `bound` passed.
  std::string ReadUntil(std::string_view expected,
                        std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
  // What the terminal showed within `bound`.
  std::string ReadAvailable(std::chrono::milliseconds bound);

 private:
  int master_ = -1;
  std::string shown_;
};

}  // namespace testsupport
