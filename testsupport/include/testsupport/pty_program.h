// A program of the host run on a pseudo-terminal, as a person at a terminal
// would run it: the test types into it and reads what it shows, every wait
// bounded in real time. The program ends with the object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/pseudo_terminal.h"

namespace testsupport {

class PtyProgram : public PseudoTerminal {
 public:
  // Runs `arguments` (the program found on PATH); Started() tells.
  explicit PtyProgram(const std::vector<std::string>& arguments);
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  // Sends `signal` to the program while it runs.
  void Signal(int signal);
  // The program's exit code once it has ended within `bound`; none when it
  // did not, or was ended by a signal.
  std::optional<int> Wait(std::chrono::milliseconds bound);

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

}  // namespace testsupport
