// The host's sockets: TCP over IPv4, errno turned into the Winsock codes.
#include "winsock_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace win32::hostsock {
namespace {

struct ErrnoCode {
  int host;
  int wsa;
};

// errno of the host and the Winsock code the platform gives for the same fault.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},        {EBADF, 10009},         {EACCES, 10013},       {EFAULT, 10014},
    {EINVAL, 10022},       {EMFILE, 10024},        {ENFILE, 10024},       {EAGAIN, 10035},
    {EINPROGRESS, 10036},  {ENOTSOCK, 10038},      {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},     {ENETUNREACH, 10051},
    {ECONNABORTED, 10053}, {ECONNRESET, 10054},    {EPIPE, 10054},        {ENOBUFS, 10055},
    {ENOMEM, 10055},       {EISCONN, 10056},       {ENOTCONN, 10057},     {ESHUTDOWN, 10058},
    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},  {EHOSTUNREACH, 10065},
};

// WSAENETDOWN for a fault the table does not name: the socket layer failed.
constexpr int kUnmappedError = 10050;

// Has to run straight after the failed host call, while errno still belongs to it. Several host
// errors may share one code: EMFILE and ENFILE both give 10024.
Result Failed() {
  const int host = errno;
  for (const ErrnoCode& row : kErrnoCodes) {
    if (row.host == host) return {-1, row.wsa};
  }
  return {-1, kUnmappedError};
}

Result Checked(long value) { return value < 0 ? Failed() : Result{value, 0}; }

// Both fields arrive in network order, so nothing is swapped on the way to the host.
sockaddr_in HostAddress(Endpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = endpoint.port;
  address.sin_addr.s_addr = endpoint.address;
  return address;
}

}  // namespace

// SOCK_CLOEXEC keeps the descriptor from passing into a program the host process may start with
// exec.
Result OpenStream() { return Checked(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)); }

Result Bind(int fd, Endpoint endpoint) {
  const sockaddr_in address = HostAddress(endpoint);
  return Checked(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

Result Listen(int fd, int backlog) { return Checked(::listen(fd, backlog)); }

Result Accept(int fd, Endpoint& peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // The accepted socket does not take over the listener's close-on-exec flag, so it is asked for
  // again. On failure peer is left as it was.
  const Result result = Checked(::accept4(fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC));
  if (result.value >= 0) peer = {address.sin_addr.s_addr, address.sin_port};
  return result;
}

Result LocalEndpoint(int fd, Endpoint& local) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const Result result = Checked(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length));
  if (result.value >= 0) local = {address.sin_addr.s_addr, address.sin_port};
  return result;
}

Result Receive(int fd, char* buffer, std::size_t length) { return Checked(::recv(fd, buffer, length, 0)); }

// A peer that has gone makes the send fail, never the process end by SIGPIPE.
Result Send(int fd, const char* buffer, std::size_t length) {
  return Checked(::send(fd, buffer, length, MSG_NOSIGNAL));
}

Result SetNonBlocking(int fd, bool on) {
  // The current flags are read first so that only O_NONBLOCK changes and the others are written
  // back as they were.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Failed();
  return Checked(::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK));
}

void Close(int fd) { ::close(fd); }

// Answers in place: polled[i] is built from sockets[i], and the second loop relies on that match.
// A socket wanted in two ways has two entries, each with its own answer.
Result PollNow(std::span<Readiness> sockets) {
  std::vector<pollfd> polled;
  polled.reserve(sockets.size());
  for (const Readiness& socket : sockets) {
    const short events = static_cast<short>((socket.wantRead ? POLLIN : 0) | (socket.wantWrite ? POLLOUT : 0) |
                                            (socket.wantExcept ? POLLPRI : 0));
    polled.push_back({socket.fd, events, 0});
  }
  // A time-out of 0 makes poll report the present state and return at once.
  const Result result = Checked(::poll(polled.data(), polled.size(), 0));
  if (result.value < 0) return result;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const short found = polled[i].revents;
    Readiness& socket = sockets[i];
    // poll reports POLLHUP and POLLERR without being asked. They count as readable because a recv
    // would then not wait but give the end or the error; the want flag keeps them out of entries
    // that asked for something else.
    socket.read = socket.wantRead && (found & (POLLIN | POLLHUP | POLLERR)) != 0;
    // An error also counts as writable, since a send would fail at once instead of waiting.
    socket.write = socket.wantWrite && (found & (POLLOUT | POLLERR)) != 0;
    socket.except = socket.wantExcept && (found & POLLPRI) != 0;
  }
  return result;
}

}  // namespace win32::hostsock
