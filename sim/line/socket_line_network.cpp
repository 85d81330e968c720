#include "socket_line_network.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace sim::line {

int SocketLineNetwork::Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) throw std::invalid_argument("network socket \"" + path + "\": path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::invalid_argument("network socket \"" + path + "\": " + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::invalid_argument("network socket \"" + path + "\": " + std::strerror(error));
  }
  return fd;
}

SocketLineNetwork::SocketLineNetwork(Scheduler& clock, int socket, std::uint8_t line)
    : clock_(clock), socket_(socket), line_(line), reader_([this] { Read(); }) {}

SocketLineNetwork::~SocketLineNetwork() {
  ::shutdown(socket_, SHUT_RDWR);
  reader_.join();
  ::close(socket_);
  std::lock_guard guard(mutex_);
  for (Scheduler::EventId id : later_) clock_.Cancel(id);
}

void SocketLineNetwork::Attach(network::LineSide* side) { side_ = side; }

void SocketLineNetwork::ReceiveFrame(std::span<const std::uint8_t> frame) {
  Send(LineMessageType::DFrame, 0, {frame.begin(), frame.end()});
}

void SocketLineNetwork::Layer1Activated() { Send(LineMessageType::Layer1, 0, {LAYER1_UP}); }

void SocketLineNetwork::Layer1Deactivated() { Send(LineMessageType::Layer1, 0, {LAYER1_DOWN}); }

bool SocketLineNetwork::Lost() const {
  std::lock_guard guard(mutex_);
  return lost_;
}

// Called on the scheduler's thread only, so messages never interleave.
void SocketLineNetwork::Send(LineMessageType type, std::uint8_t channel, std::vector<std::uint8_t> payload) {
  if (Lost()) return;
  const std::vector<std::uint8_t> bytes = EncodeLineMessage({type, line_, channel, std::move(payload)});
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t done = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      LoseSocket();
      return;
    }
    sent += static_cast<std::size_t>(done);
  }
}

void SocketLineNetwork::Read() {
  LineMessageReader reader;
  std::array<std::uint8_t, 4096> buffer{};
  try {
    for (;;) {
      const ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      reader.Append(std::span(buffer).first(static_cast<std::size_t>(got)));
      while (auto message = reader.Next()) Dispatch(*message);
    }
  } catch (const std::invalid_argument&) {
    // The stream is beyond repair: as good as lost.
  }
  LoseSocket();
}

// On the reader thread.
void SocketLineNetwork::Dispatch(const LineMessage& message) {
  if (message.line != line_) throw std::invalid_argument("message for line " + std::to_string(message.line));
  switch (message.type) {
    case LineMessageType::Layer1:
      Later([this, up = message.payload[0] == LAYER1_UP] {
        if (side_ == nullptr) return;
        if (up) {
          side_->ActivateLayer1();
        } else {
          side_->DeactivateLayer1();
        }
      });
      return;
    case LineMessageType::DFrame:
      Later([this, frame = message.payload]() mutable {
        if (side_ != nullptr) side_->TransmitFrame(std::move(frame), ReceiveFault::None);
      });
      return;
    case LineMessageType::BOctets:
      channels_.at(message.channel - 1).FromNetwork(message.payload);
      return;
  }
}

void SocketLineNetwork::Later(std::function<void()> action) {
  std::lock_guard guard(mutex_);
  // The event's id is known only once it is scheduled; the lock keeps the
  // event from looking for it before.
  auto id = std::make_shared<Scheduler::EventId>(0);
  *id = clock_.ScheduleAfter(0, [this, id, action = std::move(action)] {
    {
      std::lock_guard inner(mutex_);
      later_.erase(*id);
    }
    action();
  });
  later_.insert(*id);
}

// From either thread; the line hears of it once.
void SocketLineNetwork::LoseSocket() {
  {
    std::lock_guard guard(mutex_);
    if (lost_) return;
    lost_ = true;
  }
  ::shutdown(socket_, SHUT_RDWR);
  Later([this] {
    if (side_ != nullptr) side_->DeactivateLayer1();
  });
}

void SocketLineNetwork::Channel::FromTerminal(std::span<const std::uint8_t> octets) {
  toNetwork_.insert(toNetwork_.end(), octets.begin(), octets.end());
  if (toNetwork_.size() < B_BATCH) return;
  network_.Send(LineMessageType::BOctets, number_, std::move(toNetwork_));
  toNetwork_.clear();
}

std::size_t SocketLineNetwork::Channel::ToTerminal(std::span<std::uint8_t> out) {
  std::lock_guard guard(mutex_);
  std::size_t taken = 0;
  for (; taken < out.size() && !toTerminal_.empty(); ++taken) {
    out[taken] = toTerminal_.front();
    toTerminal_.pop_front();
  }
  return taken;
}

void SocketLineNetwork::Channel::FromNetwork(std::span<const std::uint8_t> octets) {
  std::lock_guard guard(mutex_);
  toTerminal_.insert(toTerminal_.end(), octets.begin(), octets.end());
}

}  // namespace sim::line
