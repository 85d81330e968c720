/*
 * Carries one line's traffic between a network port and a machine on a Unix-domain stream socket,
 * driven by a tick that reschedules itself. Each tick first clears away a lost machine, then takes
 * waiting connections, then sends the B-channel batches if layer 1 is up. What the port transmits
 * goes straight to the socket, and is dropped while no machine is connected; what the machine
 * sends reaches the port through Receive.
 */
#include "line_socket_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace sim::line {
namespace {

int Listen(const std::string& path) {
  const auto fail = [&](const std::string& why) { throw std::invalid_argument("network socket \"" + path + "\": " + why); };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit too, so a path that exactly fills sun_path is refused.
  if (path.size() >= sizeof(address.sun_path)) fail("path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, because Accept calls accept4 until it fails; a blocking listener would stall the
  // tick there.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) fail(std::strerror(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    fail(std::strerror(error));
  }
  return fd;
}

}  // namespace

LineSocketServer::LineSocketServer(Scheduler& clock, network::LineNetwork& port, std::uint8_t line,
                                   const std::string& path)
    : clock_(clock), port_(port), line_(line), path_(path), listener_(Listen(path)) {
  port_.Attach(this);
  nextTick_ = clock_.Now() + B_TICK;
  tick_ = clock_.ScheduleAt(nextTick_, [this] { Tick(); });
}

LineSocketServer::~LineSocketServer() {
  if (tick_) clock_.Cancel(*tick_);
  socket_.reset();
  port_.Attach(nullptr);
  ::close(listener_);
  ::unlink(path_.c_str());
}

void LineSocketServer::TransmitFrame(std::vector<std::uint8_t> frame, ReceiveFault) {
  if (socket_) socket_->Send(LineMessageType::DFrame, 0, std::move(frame));
}

void LineSocketServer::ActivateLayer1() {
  if (socket_) socket_->Send(LineMessageType::Layer1, 0, {LAYER1_UP});
}

void LineSocketServer::DeactivateLayer1() {
  if (socket_) socket_->Send(LineMessageType::Layer1, 0, {LAYER1_DOWN});
}

void LineSocketServer::Tick() {
  if (lost_) HangUp();
  Accept();
  if (socket_ && layer1Up_) PaceBChannels();
  // Keep the phase: the next tick is one tick after this one.
  nextTick_ += B_TICK;
  tick_ = clock_.ScheduleAt(nextTick_, [this] { Tick(); });
}

void LineSocketServer::Accept() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (socket_) {
      ::close(fd);  // the line has its machine
      continue;
    }
    // The loss callback only sets a flag; the socket is destroyed by the next tick, not inside its
    // own callback.
    socket_.emplace(
        clock_, fd, line_, [this](const LineMessage& message) { Receive(message); }, [this] { lost_ = true; });
  }
}

void LineSocketServer::Receive(const LineMessage& message) {
  switch (message.type) {
    case LineMessageType::Layer1:
      // Follows the machine's reports alone: DeactivateLayer1 leaves it set, so batches continue
      // until the machine answers with layer 1 down.
      layer1Up_ = message.payload[0] == LAYER1_UP;
      if (layer1Up_) {
        port_.Layer1Activated();
      } else {
        port_.Layer1Deactivated();
      }
      return;
    case LineMessageType::DFrame:
      port_.ReceiveFrame(message.payload);
      return;
    case LineMessageType::BOctets:
      port_.BChannel(message.channel).FromTerminal(message.payload);
      return;
  }
}

// The machine is gone: layer 1 with it.
void LineSocketServer::HangUp() {
  socket_.reset();
  lost_ = false;
  if (layer1Up_) port_.Layer1Deactivated();
  layer1Up_ = false;
}

void LineSocketServer::PaceBChannels() {
  for (std::uint8_t channel = 1; channel <= 2; ++channel) {
    network::PlayoutBuffer& playout = toLine_[channel - 1];
    std::vector<std::uint8_t> octets(LINE_MESSAGE_MAX_PAYLOAD);
    // Empties the channel into the playout buffer; with 319 octets gathered at the start the batch
    // is still all 0xFF, with 320 the first 80 go out.
    while (const std::size_t got = port_.BChannel(channel).ToTerminal(octets))
      playout.Put(std::span(octets).first(got));
    octets.assign(B_BATCH, 0xFF);  // idle where nothing waits
    playout.Take(octets);
    socket_->Send(LineMessageType::BOctets, channel, std::move(octets));
  }
}

}  // namespace sim::line
