/*
 * Connecting allocates the buffer, opens the device, checks the version and attaches the buffer
 * before it starts the reader thread, and a failed step undoes the earlier ones. The reader then
 * waits for the data event, swaps the halves and calls the sink on its own thread. With WriteLines
 * as that sink, the lines go on to the output and the logs under the input lock. Disconnecting
 * ends the reader first, then detaches and frees.
 */
#include "client/driver_client.h"

#include <cstring>
#include <string>

namespace debugmon {

DriverClient::~DriverClient() {
  if (reader_ != nullptr) DisconnectFromDriver();
  Release();
}

// Does not stop the reader, so the caller must have waited for it or never started it. Each
// pointer is nulled, which lets the destructor call this again after a disconnect.
void DriverClient::Release() {
  for (HANDLE* handle : {&dataEvent_, &stopEvent_, &reader_}) {
    if (*handle != nullptr) CloseHandle(*handle);
    *handle = nullptr;
  }
  if (buffer_ != nullptr) HeapFree(GetProcessHeap(), 0, buffer_);
  buffer_ = nullptr;
}

int DriverClient::ConnectToDriver(ULONG bufferSize, LineSink sink) {
  sink_ = std::move(sink);
  size_ = bufferSize;
  nextHalf_ = 0;
  // Both halves start as an empty string.
  buffer_ = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bufferSize));
  if (!monitor_.device.Open()) {
    monitor_.output.WriteConsoleOnly("Invalid handle value\n");
    Release();
    return kDeviceNotOpened;
  }
  dataEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  stopEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ULONG driverVersion = 0;
  if (!monitor_.device.CheckMonitorVersion(kWyxMonitorProtocolVersion, driverVersion)) {
    monitor_.output.WriteConsoleOnly("Incompatible WYX.SYS version\nMonitor Version: " +
                                     std::to_string(kWyxMonitorProtocolVersion) + "\nWYX.SYS Version: " +
                                     std::to_string(driverVersion) + "\n");
    monitor_.device.Close();
    Release();
    monitor_.EndProgram(1);
    return kProgramEnded;
  }
  if (!monitor_.device.AttachMonitorBuffer(buffer_, bufferSize, dataEvent_)) {
    monitor_.output.WriteConsoleOnly("DeviceIOControl failed\n");
    monitor_.device.Close();
    Release();
    return kAttachFailed;
  }
  reader_ = CreateThread(nullptr, 0, ReaderThread, this, 0, nullptr);
  if (reader_ == nullptr) {
    monitor_.output.WriteConsoleOnly("Error by creating thread\n");
    // The driver already holds the buffer and the data event here, so it must let go of them
    // before Release frees them.
    monitor_.device.DetachMonitorBuffer();
    monitor_.device.Close();
    Release();
    return kAttachFailed;
  }
  SetThreadPriority(reader_, THREAD_PRIORITY_IDLE);
  return kConnected;
}

// Must not run on the reader thread, which would wait for itself, nor while holding the input
// lock, which WriteLines may be waiting for. A second call finds no stop event and answers 0.
int DriverClient::DisconnectFromDriver() {
  if (stopEvent_ == nullptr) return kConnected;
  SetEvent(stopEvent_);
  // The buffer is freed below: the reader must be done with it first.
  if (reader_ != nullptr) WaitForSingleObject(reader_, INFINITE);
  int result = kConnected;
  // A failed request may have closed the device already; then there is nothing to detach and the
  // answer stays 0.
  if (monitor_.device.IsOpen() && monitor_.device.DetachMonitorBuffer() != 0) result = kAttachFailed;
  monitor_.device.Close();
  Release();
  return result;
}

DWORD WINAPI DriverClient::ReaderThread(LPVOID context) {
  static_cast<DriverClient*>(context)->ReadHalves();
  return 0;
}

void DriverClient::ReadHalves() {
  const HANDLE events[] = {dataEvent_, stopEvent_};
  // With both events set the wait reports the lower index, so pending data is handled before the
  // stop.
  while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
    if (monitor_.device.SwapMonitorBuffer() != 0) return;
    // An odd size gives its extra byte to the second half: 5 bytes split into 2 and 3.
    const ULONG half = size_ / 2;
    sink_(buffer_ + nextHalf_ * half, nextHalf_ == 0 ? half : size_ - half);
    nextHalf_ ^= 1;
  }
}

namespace {

// The driver whose line this is: the text after the line's leading line
// break up to the blank, when it names a registered driver. A line that
// names none (a continuation, a hex row) belongs to the line before it.
void NoteLineDriver(Monitor& monitor, std::string_view line) {
  // In "\r\npas 00:00:01,000 hex" the text starts at 2 and "pas" is kept as "PAS". A line that
  // starts with a blank gives an empty id, which finds no driver.
  const std::size_t start = line.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return;
  const std::string_view text = line.substr(start);
  const std::string_view id = text.substr(0, text.find(' '));
  if (monitor.drivers.Find(id) != nullptr) monitor.lastLineDriver = DriverId(id);
}

}  // namespace

void WriteLines(Monitor& monitor, const char* half, ULONG size) {
  if (!monitor.TakeInput()) return;
  ULONG offset = 0;
  while (offset < size && half[offset] != '\0') {
    const std::string_view line(half + offset, strnlen(half + offset, size - offset));
    // Steps over the line and its zero. An unterminated half of 16 characters moves the offset to
    // 17, which ends the loop.
    offset += static_cast<ULONG>(line.size()) + 1;
    monitor.output.Append(line);
    LogFile& all = monitor.allDriversLog;
    if (all.IsOpen() && !all.Write(line)) {
      monitor.output.Append("Writing into the file: " + all.Name() + " failed\r\n");
      monitor.output.Flush();
    }
    NoteLineDriver(monitor, line);
    // Looked up anew for each line, since the remembered id may be empty or no longer listed; such
    // a line goes without a driver log.
    ClientDriver* driver = monitor.drivers.Find(monitor.lastLineDriver);
    if (driver != nullptr && driver->log.IsOpen() && !driver->log.Write(line)) {
      monitor.output.Append("Writing into the file: " + driver->log.Name() + " failed for the driver: " +
                            driver->id + "\r\n");
    }
  }
  monitor.output.Flush();
  monitor.ReleaseInput();
}

}  // namespace debugmon
