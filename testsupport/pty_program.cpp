/*
 * Runs a program on the pseudo terminal as its standard input, output and error, and sees to its
 * end. The constructor spawns it, Wait collects its exit code, and the destructor kills and reaps
 * it if Wait has not.
 */
#include "testsupport/pty_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace testsupport {

PtyProgram::PtyProgram(const std::vector<std::string>& arguments) {
  const char* terminal = TerminalName();
  if (terminal == nullptr) return;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, terminal, O_RDWR, 0);
  ::posix_spawn_file_actions_adddup2(&actions, 0, 1);
  ::posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // A session of its own, whose controlling terminal is the one opened first.
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> argv;
  // These pointers reach into `arguments`, which outlives the spawn call.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0) pid_ = pid;
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
}

PtyProgram::~PtyProgram() {
  // Once reaped, the pid may belong to another process, so ended_ keeps signals from it.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void PtyProgram::Signal(int signal) {
  if (pid_ > 0 && !ended_) ::kill(pid_, signal);
}

// Gives a code only for a normal exit, and only once; a death by signal, a passed bound or a
// program never started gives none.
std::optional<int> PtyProgram::Wait(std::chrono::milliseconds bound) {
  if (pid_ <= 0 || ended_) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      if (!WIFEXITED(status)) return std::nullopt;
      return WEXITSTATUS(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace testsupport
