// TelnetDaemon: one listening socket and its clients. Output to a client
// goes through a queue of its own written without blocking, so a client
// that stops reading holds up nobody: when what it left unread would pass
// 64 KB it is disconnected. Errors of the socket layer are
// collected and reported by ReportErrors; they never end the monitor.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/monitor_output.h"
#include "client/platform_lock.h"
#include "winsock.h"

namespace debugmon {

inline constexpr std::size_t kClientQueueLimit = 64 * 1024;
inline constexpr int kReceiveBufferSize = 1500;

class TelnetDaemon {
 public:
  // A client's number: never given twice, unlike a socket's handle.
  using ClientId = unsigned long;
  // The handler of a client's bytes: 0 when the client is to be disconnected.
  using Handler = std::function<int(ClientId client, const char* bytes, int length)>;

  explicit TelnetDaemon(std::string welcome) : welcome_(std::move(welcome)) {}
  ~TelnetDaemon();
  TelnetDaemon(const TelnetDaemon&) = delete;
  TelnetDaemon& operator=(const TelnetDaemon&) = delete;

  // Listens on `address` (network order) and `port`.
  bool Init(u_short port, DWORD address);
  // 0 when an error was collected, else 1.
  int Poll(const Handler& handler);
  void SendToAll(std::string_view text);
  // The collected errors, then "Error Constant " and the first one's code.
  void ReportErrors(MonitorOutput& output);
  bool IsConnected(ClientId client);
  // Closes every socket and stops Windows Sockets.
  void Shutdown();

 private:
  struct Client {
    ClientId id;
    SOCKET socket;
    bool inSet;  // input is read only from sockets of the set
    std::string queue;
  };

  void AddError(const char* text, int code);
  void Accept();
  // Sends what the client's queue holds as far as the socket takes it;
  // false when the client is to go.
  bool Drain(Client& client);
  void Remove(ClientId client);

  std::string welcome_;
  bool initialized_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  CriticalSection lock_;  // the client list; never held while a handler runs
  std::vector<Client> clients_;
  ClientId nextId_ = 1;
  std::string errors_;
  int errorCode_ = 0;
};

}  // namespace debugmon
