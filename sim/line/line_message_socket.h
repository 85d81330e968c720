// One line's connected stream socket, either end: messages of
// line_message.h go out from the scheduler's thread, and a reader thread of
// its own hands each message it reads to the owner as a scheduler event, so
// the owner is only ever called there. A socket that closes, breaks the
// framing or names another line is lost; the owner hears of it once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "core/scheduler.h"
#include "line_message.h"

namespace sim::line {

class LineMessageSocket {
 public:
  using Receiver = std::function<void(LineMessage)>;

  // Takes `socket`, connected, for line `line`.
  LineMessageSocket(Scheduler& clock, int socket, std::uint8_t line, Receiver receive, std::function<void()> lost);
  // Closes the socket; no event of it runs after.
  ~LineMessageSocket();
  LineMessageSocket(const LineMessageSocket&) = delete;
  LineMessageSocket& operator=(const LineMessageSocket&) = delete;

  // On the scheduler's thread, so messages never interleave; nothing goes
  // once the socket is lost.
  void Send(LineMessageType type, std::uint8_t channel, std::vector<std::uint8_t> payload);
  bool Lost() const;

 private:
  void Read();
  void Later(std::function<void()> action);
  void Lose();

  Scheduler& clock_;
  const int socket_;
  const std::uint8_t line_;
  Receiver receive_;
  std::function<void()> lost_;
  mutable std::mutex mutex_;
  bool isLost_ = false;
  std::set<Scheduler::EventId> later_;
  std::thread reader_;
};

}  // namespace sim::line
