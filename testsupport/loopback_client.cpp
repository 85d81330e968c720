/*
 * Gives tests a plain TCP client on the host's own sockets, timed by the steady clock and so
 * untouched by the virtual one. Received bytes gather in pending_, which ReadUntil and
 * ReadAvailable hand over whole and leave empty. ended_ latches once recv reports an end or an
 * error, and later reads then give up at once. A failed connect leaves fd_ at -1, which Send and
 * the reads check.
 */
#include "testsupport/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as a wait without end.
int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// Binding port 0 makes the kernel choose; getsockname then tells which port it was. The socket is
// closed again so that the caller can bind the port itself.
std::uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no port of 127.0.0.1 could be assigned");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

LoopbackClient::LoopbackClient(std::uint16_t port, const char* address, int receiveBuffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  // Set before connect, since TCP agrees its window scale in the handshake.
  if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &server.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) Close();
}

LoopbackClient::~LoopbackClient() { Close(); }

bool LoopbackClient::Send(std::string_view bytes) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would end
  // the test process.
  return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Gives the octets added to pending_, 0 when nothing came in time, or -1 without a connection or
// after its end.
long LoopbackClient::ReadSome(std::chrono::milliseconds bound) {
  if (fd_ < 0 || ended_) return -1;
  pollfd polled{fd_, POLLIN, 0};
  if (::poll(&polled, 1, static_cast<int>(bound.count())) <= 0) return 0;
  char buffer[4096];
  const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
  if (got <= 0) {
    ended_ = true;
    return -1;
  }
  pending_.append(buffer, static_cast<std::size_t>(got));
  return got;
}

std::string LoopbackClient::ReadUntil(std::string_view expected, std::chrono::milliseconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  while (pending_.find(expected) == std::string::npos && Remaining(deadline) > 0) {
    if (ReadSome(std::chrono::milliseconds(Remaining(deadline))) < 0) break;
  }
  // Bytes behind the expected text go along, and after a timeout whatever came so far.
  return std::exchange(pending_, {});
}

std::string LoopbackClient::ReadAvailable(std::chrono::milliseconds bound) {
  if (ReadSome(bound) > 0) {
    while (ReadSome(std::chrono::milliseconds(0)) > 0) {
    }
  }
  return std::exchange(pending_, {});
}

bool LoopbackClient::ClosedByPeer(std::chrono::milliseconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  while (!ended_ && Remaining(deadline) > 0) ReadSome(std::chrono::milliseconds(Remaining(deadline)));
  // Data read on the way to the end stays in pending_ for a later read.
  return ended_;
}

void LoopbackClient::Reset() {
  if (fd_ < 0) return;
  // Lingering for zero seconds makes close send a reset instead of an orderly end.
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  Close();
}

void LoopbackClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace testsupport
