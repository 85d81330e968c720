// The host's sockets behind the Winsock calls, kept in a file of their own:
// the host's socket header and the Winsock one declare the same names.
// Each call gives its result, or -1 with the Winsock code of its failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace win32::hostsock {

struct Result {
  long value = 0;      // -1 on failure
  int wsaError = 0;  // the Winsock code of the failure
};

// An IPv4 TCP endpoint in network order, as sockaddr_in carries it.
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

Result OpenStream();
Result Bind(int fd, Endpoint endpoint);
Result Listen(int fd, int backlog);
// value is the new host socket.
Result Accept(int fd, Endpoint& peer);
Result LocalEndpoint(int fd, Endpoint& local);
Result Receive(int fd, char* buffer, std::size_t length);
Result Send(int fd, const char* buffer, std::size_t length);
Result SetNonBlocking(int fd, bool on);
void Close(int fd);

// What a zero-time-out select asks of one socket and what it found.
struct Readiness {
  int fd = -1;
  bool wantRead = false;
  bool wantWrite = false;
  bool wantExcept = false;
  bool read = false;
  bool write = false;
  bool except = false;
};
Result PollNow(std::span<Readiness> sockets);

}  // namespace win32::hostsock
