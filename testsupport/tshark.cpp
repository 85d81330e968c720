/*
 * Runs a program directly, without a shell, and collects its standard output and exit status; also
 * looks programs up on PATH. A run that cannot start keeps the default result of ProgramRun.
 */
#include "testsupport/tshark.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace testsupport {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty entry in PATH stands for the current directory.
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool TsharkAvailable() { return OnPath("tshark"); }

ProgramRun RunProgram(const std::vector<std::string>& arguments) {
  ProgramRun run;
  if (arguments.empty()) return run;
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its standard
  // output stays open.
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the reading starts, or read would never see the end of
  // the output.
  close(out[1]);
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got > 0) {
        run.output.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
    // The child is reaped after its output is drained. Waiting first could hang, since a child
    // that fills the pipe blocks until someone reads.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status, so exitCode keeps its default.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  close(out[0]);
  return run;
}

}  // namespace testsupport
