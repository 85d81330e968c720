/*
 * Carries line messages over a stream socket with two threads. The reader thread blocks in recv,
 * cuts the stream into messages and posts each as a scheduler event; sending encodes a message and
 * blocks until it is written. A failure on either side ends in Lose(), which posts the final
 * notice through the same queue. The mutex guards the lost flag and the set of pending event ids.
 */
#include "line_message_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace sim::line {

// The thread starts in the initializer list, so reader_ must stay the last member: Read() uses the
// others at once.
LineMessageSocket::LineMessageSocket(Scheduler& clock, int socket, std::uint8_t line, Receiver receive,
                                     std::function<void()> lost)
    : clock_(clock), socket_(socket), line_(line), receive_(std::move(receive)), lost_(std::move(lost)),
      reader_([this] { Read(); }) {}

LineMessageSocket::~LineMessageSocket() {
  ::shutdown(socket_, SHUT_RDWR);
  // The shutdown wakes a blocked recv. Read() may still post a last event through Lose(), so
  // pending ids are complete only after the join.
  reader_.join();
  ::close(socket_);
  std::lock_guard guard(mutex_);
  for (Scheduler::EventId id : later_) clock_.Cancel(id);
}

bool LineMessageSocket::Lost() const {
  std::lock_guard guard(mutex_);
  return isLost_;
}

void LineMessageSocket::Send(LineMessageType type, std::uint8_t channel, std::vector<std::uint8_t> payload) {
  if (Lost()) return;
  const std::vector<std::uint8_t> bytes = EncodeLineMessage({type, line_, channel, std::move(payload)});
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
    // error instead of SIGPIPE.
    const ssize_t done = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      Lose();
      return;
    }
    sent += static_cast<std::size_t>(done);
  }
}

void LineMessageSocket::Read() {
  LineMessageReader reader;
  std::array<std::uint8_t, 4096> buffer{};
  try {
    for (;;) {
      const ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      reader.Append(std::span(buffer).first(static_cast<std::size_t>(got)));
      while (auto message = reader.Next()) {
        if (message->line != line_) throw std::invalid_argument("message for line " + std::to_string(message->line));
        Later([this, message = std::move(*message)]() mutable { receive_(std::move(message)); });
      }
    }
  } catch (const std::invalid_argument&) {
    // The stream is beyond repair: as good as lost.
  }
  Lose();
}

void LineMessageSocket::Later(std::function<void()> action) {
  std::lock_guard guard(mutex_);
  // The event's id is known only once it is scheduled; the lock keeps the
  // event from looking for it before.
  auto id = std::make_shared<Scheduler::EventId>(0);
  *id = clock_.ScheduleAfter(0, [this, id, action = std::move(action)] {
    {
      std::lock_guard inner(mutex_);
      later_.erase(*id);
    }
    // Runs with the mutex released, because the action may call Send(), which locks it again.
    action();
  });
  later_.insert(*id);
}

// From either thread; the owner hears of it once, after every message read before.
void LineMessageSocket::Lose() {
  {
    // The scope ends before Later(), which takes the same non-recursive mutex.
    std::lock_guard guard(mutex_);
    if (isLost_) return;
    isLost_ = true;
  }
  ::shutdown(socket_, SHUT_RDWR);
  Later([this] { lost_(); });
}

}  // namespace sim::line
