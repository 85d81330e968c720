// The TELNET side of the input: the shared command line, the flag that a
// client holds the input lock with that client's number, the idle count,
// and the poll thread that serves the daemon every 500 ms.
#pragma once

#include <atomic>
#include <string>

#include "commands/interpreter.h"
#include "telnet/telnet_daemon.h"

namespace debugmon {

inline constexpr int kTelnetIdleSeconds = 60;
inline constexpr DWORD kTelnetPollMilliseconds = 500;

class TelnetInput {
 public:
  TelnetInput(Monitor& monitor, Interpreter& interpreter, TelnetDaemon& daemon)
      : monitor_(monitor), interpreter_(interpreter), daemon_(daemon) {}
  ~TelnetInput();
  TelnetInput(const TelnetInput&) = delete;
  TelnetInput& operator=(const TelnetInput&) = delete;

  // The daemon's handler: 0 when the client is to be disconnected.
  int OnBytes(TelnetDaemon::ClientId client, const char* bytes, int length);

  bool StartPollThread();
  // Waits for the poll thread, which ends once the quit flag is up and
  // gives up the input lock if a client still held it.
  void Join();

  bool ClientHoldsInput() const { return holding_.load(); }
  // The program's main loop counts the idle time down while a client holds the lock.
  void LowerIdleCount(int seconds) { idle_ -= seconds; }

 private:
  static DWORD WINAPI PollThread(LPVOID context);
  void Run();
  void GiveUpInput();

  Monitor& monitor_;
  Interpreter& interpreter_;
  TelnetDaemon& daemon_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> holding_{false};
  std::atomic<int> idle_{0};
  TelnetDaemon::ClientId holder_ = 0;  // the poll thread's
  std::string line_;                   // the poll thread's
};

}  // namespace debugmon
