// A TCP client of the host for tests of servers that listen through the
// Winsock stand-in: it connects, sends, and reads with every wait bounded in
// real time (the server's bytes travel through the host, not the platform).
// Its header names no host socket type, so a test can include it beside
// <winsock.h>.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

// A port of 127.0.0.1 the system has just assigned and given back, for a
// server under test to listen on; tests never name a fixed port.
std::uint16_t FreeLoopbackPort();

class LoopbackClient {
 public:
  // Connects to `address` (dotted IPv4) on `port`; Connected() tells.
  explicit LoopbackClient(std::uint16_t port, const char* address = "127.0.0.1", int receiveBuffer = 0);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);
  // Reads until what has come holds `expected` or `bound` has passed;
  // returns all read so far by this call and what an earlier one left.
  std::string ReadUntil(std::string_view expected,
                        std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
  // What has arrived by now, waiting at most `bound` for the first byte.
  std::string ReadAvailable(std::chrono::milliseconds bound = std::chrono::milliseconds(0));
  // True when the server closed the connection within `bound`; bytes read
  // on the way are kept for the next read.
  bool ClosedByPeer(std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
  // Closes with a reset instead of an orderly close.
  void Reset();
  void Close();

 private:
  // One read of at most one buffer, waiting at most `bound`: the bytes
  // read, 0 when none came, -1 at the end of the stream.
  long ReadSome(std::chrono::milliseconds bound);

  int fd_ = -1;
  bool ended_ = false;
  std::string pending_;
};

}  // namespace testsupport
