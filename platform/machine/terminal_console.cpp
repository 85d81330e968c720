// A console on a terminal: the host's, or a test's pseudo-terminal.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "machine/console.h"

namespace machine {
namespace {

// A reader thread hands input bytes to Type, while Emit and KeyMode work on the descriptors from
// the calling side. The descriptors passed in stay open; only the stop pipe is closed here.
class TerminalConsole : public Console {
 public:
  TerminalConsole(int inputFd, int outputFd, int errorFd)
      : input_(inputFd), output_(outputFd), error_(errorFd), terminal_(isatty(inputFd) == 1) {
    if (terminal_) tcgetattr(input_, &cooked_);
    if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    // Started last, because ReadInput uses input_ and stop_ at once.
    reader_ = std::thread([this] { ReadInput(); });
  }

  ~TerminalConsole() override {
    if (stop_[1] >= 0) {
      const char byte = 0;
      [[maybe_unused]] ssize_t ignored = write(stop_[1], &byte, 1);
    }
    // The byte in the pipe wakes the poll. The pipe may be closed only after the join, while no
    // thread watches it.
    reader_.join();
    for (int fd : stop_) {
      if (fd >= 0) close(fd);
    }
    if (terminal_) tcsetattr(input_, TCSANOW, &cooked_);
  }

 protected:
  void Emit(std::string_view bytes, bool error) override {
    const int fd = error ? error_ : output_;
    // A write may take only part: if 4 of 10 bytes go out, the loop sends the other 6. An error
    // other than EINTR drops the rest.
    while (!bytes.empty()) {
      const ssize_t put = write(fd, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  void KeyMode(bool raw) override {
    if (!terminal_) return;
    // Starting from the saved mode each time means that raw false simply restores it.
    termios mode = cooked_;
    if (raw) {
      mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      mode.c_cc[VMIN] = 1;
      mode.c_cc[VTIME] = 0;
    }
    tcsetattr(input_, TCSANOW, &mode);
  }

  // A terminal in its line mode shows what is typed itself.
  bool EchoesInput() const override { return terminal_; }

 private:
  void ReadInput() {
    pollfd watched[2] = {{input_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      // Without a pipe only the input is watched, and watched[1].revents keeps its initial 0.
      if (poll(watched, stop_[0] >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // A stop returns without EndInput; only the end of input or an error reports the end.
      if (watched[1].revents != 0) return;
      char bytes[256];
      const ssize_t got = read(input_, bytes, sizeof bytes);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      Type(std::string_view(bytes, static_cast<std::size_t>(got)));
    }
    EndInput();
  }

  int input_, output_, error_;
  bool terminal_;
  termios cooked_{};
  int stop_[2] = {-1, -1};
  std::thread reader_;
};

}  // namespace

std::shared_ptr<Console> MakeTerminalConsole(int inputFd, int outputFd, int errorFd) {
  return std::make_shared<TerminalConsole>(inputFd, outputFd, errorFd);
}

}  // namespace machine
