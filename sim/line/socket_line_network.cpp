/*
 * Carries a line's port over a Unix-domain stream socket. Calls from the line become outgoing
 * messages, and incoming ones go by type to the attached side or to a B channel's buffer. Messages
 * for the whole line use channel 0, B octets the number of their channel. Loss of the socket
 * reaches the attached side as a deactivation.
 */
#include "socket_line_network.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace sim::line {

int SocketLineNetwork::Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit as well: with the 108 bytes Linux gives sun_path, 107 characters
  // pass and 108 are refused.
  if (path.size() >= sizeof(address.sun_path)) throw std::invalid_argument("network socket \"" + path + "\": path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::invalid_argument("network socket \"" + path + "\": " + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw std::invalid_argument("network socket \"" + path + "\": " + std::strerror(error));
  }
  return fd;
}

SocketLineNetwork::SocketLineNetwork(Scheduler& clock, int socket, std::uint8_t line) {
  socket_.emplace(
      clock, socket, line, [this](const LineMessage& message) { Receive(message); },
      [this] {
        if (side_ != nullptr) side_->DeactivateLayer1();
      });
}

void SocketLineNetwork::Attach(network::LineSide* side) { side_ = side; }

void SocketLineNetwork::ReceiveFrame(std::span<const std::uint8_t> frame) {
  socket_->Send(LineMessageType::DFrame, 0, {frame.begin(), frame.end()});
}

void SocketLineNetwork::Layer1Activated() { socket_->Send(LineMessageType::Layer1, 0, {LAYER1_UP}); }

void SocketLineNetwork::Layer1Deactivated() { socket_->Send(LineMessageType::Layer1, 0, {LAYER1_DOWN}); }

void SocketLineNetwork::Receive(const LineMessage& message) {
  switch (message.type) {
    case LineMessageType::Layer1:
      if (side_ == nullptr) return;
      // Any value other than LAYER1_UP counts as down.
      if (message.payload[0] == LAYER1_UP) {
        side_->ActivateLayer1();
      } else {
        side_->DeactivateLayer1();
      }
      return;
    case LineMessageType::DFrame:
      if (side_ != nullptr) side_->TransmitFrame(message.payload, ReceiveFault::None);
      return;
    case LineMessageType::BOctets:
      // Channels count from 1 and the array from 0. Octets are buffered even with no side
      // attached.
      channels_.at(message.channel - 1).FromNetwork(message.payload);
      return;
  }
}

void SocketLineNetwork::Channel::FromTerminal(std::span<const std::uint8_t> octets) {
  toNetwork_.insert(toNetwork_.end(), octets.begin(), octets.end());
  // Sends all that is held, not exactly one batch: 70 octets followed by 20 go out as one message
  // of 90.
  if (toNetwork_.size() < B_BATCH) return;
  network_.socket_->Send(LineMessageType::BOctets, number_, std::move(toNetwork_));
  // A moved-from vector has unspecified contents, so it is emptied before its next use.
  toNetwork_.clear();
}

std::size_t SocketLineNetwork::Channel::ToTerminal(std::span<std::uint8_t> out) {
  std::lock_guard guard(mutex_);
  return toTerminal_.Take(out);
}

void SocketLineNetwork::Channel::FromNetwork(std::span<const std::uint8_t> octets) {
  std::lock_guard guard(mutex_);
  toTerminal_.Put(octets);
}

}  // namespace sim::line
