#include "testsupport/pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

PtyProgram::PtyProgram(const std::vector<std::string>& arguments) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  const char* terminal = ::ptsname(master_);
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
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0) pid_ = pid;
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

bool PtyProgram::Type(std::string_view keys) {
  return master_ >= 0 && ::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

bool PtyProgram::WaitForRawMode(std::chrono::milliseconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  // The master reports the terminal's settings as the program set them.
  termios settings{};
  while (::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ICANON) != 0) {
    if (Clock::now() > deadline) return false;
    ::usleep(1000);
  }
  return true;
}

std::string PtyProgram::ReadUntil(std::string_view expected, std::chrono::milliseconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  while (shown_.find(expected) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd polled{master_, POLLIN, 0};
    if (::poll(&polled, 1, static_cast<int>(left)) <= 0) break;
    char buffer[1024];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    shown_.append(buffer, static_cast<std::size_t>(got));
  }
  return std::exchange(shown_, {});
}

std::string PtyProgram::ReadAvailable(std::chrono::milliseconds bound) {
  // Nothing is looked for: everything until the bound.
  return ReadUntil(std::string_view("\0\0", 2), bound);
}

}  // namespace testsupport
