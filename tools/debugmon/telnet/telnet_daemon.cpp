/*
 * Serves its clients by polling. After Init, each Poll reads the clients that have input, sends on
 * what is queued, accepts at most one connection and then passes the received bytes to the
 * handler; SendToAll queues a text for every client and sends what the sockets take. Failures
 * gather as text until ReportErrors takes them. Both the client list and the errors are guarded by
 * lock_, which must let its owner in again, because methods holding it call AddError and Remove,
 * and these lock it too.
 */
#include "telnet/telnet_daemon.h"

#include <algorithm>
#include <mutex>

namespace debugmon {
namespace {

// The socket set holds the listening socket and the clients whose input is read.
constexpr std::size_t kSocketSetSize = FD_SETSIZE;

}  // namespace

TelnetDaemon::~TelnetDaemon() { Shutdown(); }

void TelnetDaemon::AddError(const char* text, int code) {
  std::lock_guard guard(lock_);
  if (errors_.empty()) errorCode_ = code;
  errors_ += text;
}

bool TelnetDaemon::Init(u_short port, DWORD address) {
  if (initialized_) {
    AddError("Error daemon already initialized\n", 0);
    return false;
  }
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
    AddError("Error initializing WSA\n", WSAGetLastError());
    return false;
  }
  if (data.wVersion != MAKEWORD(1, 1)) {
    AddError("Error initializing WSA, wrong version\n", 0);
    // From here on each failing exit calls WSACleanup, to balance the WSAStartup that succeeded.
    WSACleanup();
    return false;
  }
  if (listener_ != INVALID_SOCKET) {
    AddError("Error socket already initialized\n", 0);
    WSACleanup();
    return false;
  }
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ == INVALID_SOCKET) {
    AddError("Error initializing socket\n", WSAGetLastError());
    WSACleanup();
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.S_addr = address;
  bool listening = false;
  // Zero selects blocking mode for the listener; Accept is called only after select has shown a
  // connection waiting.
  u_long blocking = 0;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    AddError("Error binding socket\n", WSAGetLastError());
  } else if (listen(listener_, 1) != 0 || ioctlsocket(listener_, FIONBIO, &blocking) != 0) {
    AddError("Error listening to socket\n", WSAGetLastError());
  } else {
    listening = true;
  }
  if (!listening) {
    // The error of bind or listen has been collected by now, before closesocket can replace the
    // last error code.
    if (closesocket(listener_) != 0) AddError("Error closing socket\n", WSAGetLastError());
    listener_ = INVALID_SOCKET;
    WSACleanup();
    return false;
  }
  initialized_ = true;
  return true;
}

void TelnetDaemon::Shutdown() {
  // A second call does nothing, so the destructor may follow an explicit Shutdown.
  if (!initialized_) return;
  std::lock_guard guard(lock_);
  for (Client& client : clients_) closesocket(client.socket);
  clients_.clear();
  closesocket(listener_);
  listener_ = INVALID_SOCKET;
  WSACleanup();
  initialized_ = false;
}

bool TelnetDaemon::Drain(Client& client) {
  while (!client.queue.empty()) {
    const int sent = send(client.socket, client.queue.data(), static_cast<int>(client.queue.size()), 0);
    if (sent == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      // A full socket is no failure: the rest stays queued for the next Poll or SendToAll.
      if (error == WSAEWOULDBLOCK) return true;
      AddError("Error sending welcome message\n", error);
      return false;
    }
    // send may take only a part: of 5000 queued bytes, 3000 sent leave 2000 for the next turn of
    // the loop.
    client.queue.erase(0, static_cast<std::size_t>(sent));
  }
  return true;
}

void TelnetDaemon::Accept() {
  sockaddr_in peer{};
  int length = sizeof peer;
  const SOCKET accepted = accept(listener_, reinterpret_cast<sockaddr*>(&peer), &length);
  if (accepted == INVALID_SOCKET) {
    AddError("Error accepting connection\n", WSAGetLastError());
    return;
  }
  // This must come before the welcome is sent, or Drain could block while holding the lock.
  u_long nonBlocking = 1;
  ioctlsocket(accepted, FIONBIO, &nonBlocking);
  std::lock_guard guard(lock_);
  // The 1 counts the listener. With a set size of 64, a newcomer beside 62 reading clients gets
  // the last place (63 < 64); beside 63 it only receives output.
  const std::size_t inSet = 1 + std::count_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.inSet; });
  clients_.push_back({nextId_++, accepted, inSet < kSocketSetSize, welcome_});
  if (!Drain(clients_.back())) {
    closesocket(accepted);
    clients_.pop_back();
  }
}

int TelnetDaemon::Poll(const Handler& handler) {
  if (!initialized_) return 0;
  struct Received {
    ClientId client;
    std::string bytes;
  };
  std::vector<Received> received;
  // Clients to be dropped are noted here and removed after the loops, since erasing inside them
  // would invalidate the iteration. An id noted twice does no harm: the second Remove finds
  // nothing.
  std::vector<ClientId> gone;
  {
    std::lock_guard guard(lock_);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    for (const Client& client : clients_) {
      if (client.inSet) FD_SET(client.socket, &readable);
    }
    const timeval zero{0, 0};
    const int ready = select(0, &readable, nullptr, nullptr, &zero);
    if (ready == SOCKET_ERROR) {
      AddError("Error during selecting sockets\n", WSAGetLastError());
      return 0;
    }
    for (Client& client : clients_) {
      if (!client.inSet || !FD_ISSET(client.socket, &readable)) continue;
      char buffer[kReceiveBufferSize];
      // A client gives at most 1499 bytes per pass; what is left waits in its socket for the next
      // one.
      const int got = recv(client.socket, buffer, kReceiveBufferSize - 1, 0);
      if (got == SOCKET_ERROR) {
        AddError("Peer resetted the connection\n", WSAGetLastError());
        gone.push_back(client.id);
      } else if (got == 0) {
        gone.push_back(client.id);
      } else {
        received.push_back({client.id, std::string(buffer, static_cast<std::size_t>(got))});
      }
    }
    // What earlier sends left in the queues goes on as far as the sockets take it.
    for (Client& client : clients_) {
      if (!Drain(client)) gone.push_back(client.id);
    }
    // Accepting comes last, so the loops above never test a socket that was not in the set given
    // to select.
    if (FD_ISSET(listener_, &readable)) Accept();
  }
  for (ClientId client : gone) Remove(client);
  // The handler runs without the list's lock: it writes to the output,
  // whose flush comes back here through SendToAll from other threads too.
  for (const Received& bytes : received) {
    if (handler(bytes.client, bytes.bytes.c_str(), static_cast<int>(bytes.bytes.size())) == 0) Remove(bytes.client);
  }
  std::lock_guard guard(lock_);
  return errors_.empty() ? 1 : 0;
}

void TelnetDaemon::SendToAll(std::string_view text) {
  std::lock_guard guard(lock_);
  std::vector<ClientId> gone;
  for (Client& client : clients_) {
    if (!Drain(client)) {
      // The limit counts only when Drain left something over: 60000 bytes left plus 6000 new ones
      // pass 65536 and end the connection, while an empty queue takes 200 KB.
      gone.push_back(client.id);
    } else if (!client.queue.empty() && client.queue.size() + text.size() > kClientQueueLimit) {
      // It stopped reading: holding its output any longer would hold up the
      // rest. A client that keeps up takes any one text, however long.
      AddError("Error sending welcome message\n", WSAENOBUFS);
      gone.push_back(client.id);
    } else {
      client.queue.append(text);
      if (!Drain(client)) gone.push_back(client.id);
    }
  }
  for (ClientId client : gone) Remove(client);
}

void TelnetDaemon::Remove(ClientId id) {
  std::lock_guard guard(lock_);
  auto found = std::find_if(clients_.begin(), clients_.end(), [id](const Client& client) { return client.id == id; });
  if (found == clients_.end()) return;
  closesocket(found->socket);
  clients_.erase(found);
}

bool TelnetDaemon::IsConnected(ClientId id) {
  std::lock_guard guard(lock_);
  return std::any_of(clients_.begin(), clients_.end(), [id](const Client& client) { return client.id == id; });
}

void TelnetDaemon::ReportErrors(MonitorOutput& output) {
  std::string report;
  {
    std::lock_guard guard(lock_);
    if (errors_.empty()) return;
    report = errors_ + "Error Constant " + std::to_string(errorCode_) + "\r\n";
    errors_.clear();
    errorCode_ = 0;
  }
  // The report is written after the lock is let go, from a copy, so errors arriving meanwhile
  // start a new collection.
  output.WriteConsoleOnly(report);
}

}  // namespace debugmon
