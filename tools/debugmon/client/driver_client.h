// The monitor's connection to the debug-log driver: the shared buffer of S
// bytes in two halves, the data and stop events, and the reader thread that
// swaps the halves and hands the filled one to the line sink.
#pragma once

#include <functional>

#include "client/monitor.h"

namespace debugmon {

// ConnectToDriver's answers.
inline constexpr int kConnected = 0;
inline constexpr int kProgramEnded = 1;  // the driver refused the version; the program ends with 1
inline constexpr int kDeviceNotOpened = 2;
inline constexpr int kAttachFailed = 12;

// A half of the buffer: NUL-terminated lines back to back, up to the
// first empty one (or the half's end).
using LineSink = std::function<void(const char* half, ULONG size)>;

class DriverClient {
 public:
  explicit DriverClient(Monitor& monitor) : monitor_(monitor) {}
  ~DriverClient();
  DriverClient(const DriverClient&) = delete;
  DriverClient& operator=(const DriverClient&) = delete;

  int ConnectToDriver(ULONG bufferSize, LineSink sink);
  // 0, or 12 when the detach failed.
  int DisconnectFromDriver();
  bool Connected() const { return buffer_ != nullptr; }

 private:
  static DWORD WINAPI ReaderThread(LPVOID context);
  void ReadHalves();
  void Release();

  Monitor& monitor_;
  LineSink sink_;
  char* buffer_ = nullptr;
  ULONG size_ = 0;
  HANDLE dataEvent_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  HANDLE reader_ = nullptr;
  int nextHalf_ = 0;
};

// The line sink of the console program and the service: each line to the
// output, to the all-drivers log and to its driver's log.
void WriteLines(Monitor& monitor, const char* half, ULONG size);

}  // namespace debugmon
