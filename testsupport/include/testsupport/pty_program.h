// A program of the host run on a pseudo-terminal, as a person at a terminal
// would run it: the test types into it and reads what it shows, every wait
// bounded in real time. The program ends with the object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class PtyProgram {
 public:
  // Runs `arguments` (the program found on PATH); Started() tells.
  explicit PtyProgram(const std::vector<std::string>& arguments);
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool Started() const { return pid_ > 0; }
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
  pid_t pid_ = -1;
  std::string shown_;
};

}  // namespace testsupport
