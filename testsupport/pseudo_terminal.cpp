/*
 * Plays the person at a terminal: it holds the master side of a pseudo terminal, writes keys to it
 * and gathers what a program on the other side shows. Output collects in shown_ until a read hands
 * it over, and the waits are bounded on the steady clock.
 */
#include "testsupport/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The other side cannot be opened by name until it is granted and unlocked.
  if (master_ >= 0 && (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)) {
    ::close(master_);
    master_ = -1;
  }
}

PseudoTerminal::~PseudoTerminal() {
  if (master_ >= 0) ::close(master_);
}

const char* PseudoTerminal::TerminalName() const { return master_ >= 0 ? ::ptsname(master_) : nullptr; }

bool PseudoTerminal::Type(std::string_view keys) {
  return master_ >= 0 && ::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

bool PseudoTerminal::WaitForRawMode(std::chrono::milliseconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  // The master reports the terminal's settings as the program set them.
  termios settings{};
  while (::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ICANON) != 0) {
    if (Clock::now() > deadline) return false;
    ::usleep(1000);
  }
  return true;
}

std::string PseudoTerminal::ReadUntil(std::string_view expected, std::chrono::milliseconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  // The search covers all text gathered, so a phrase split over two reads is found.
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
  // Also reached at the bound, so the caller checks the text; anything read past the phrase goes
  // with it.
  return std::exchange(shown_, {});
}

std::string PseudoTerminal::ReadAvailable(std::chrono::milliseconds bound) {
  // Nothing is looked for: everything until the bound.
  return ReadUntil(std::string_view("\0\0", 2), bound);
}

}  // namespace testsupport
