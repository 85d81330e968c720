/*
 * Ties the debug device to the output and to the program's end: the device's callbacks print its
 * errors on the console and call EndProgram. The input lock must be created before TakeInput is
 * used.
 */
#include "client/monitor.h"

namespace debugmon {

Monitor::Monitor(MonitorOutput::Sink console, std::function<void(int)> ended)
    : output(std::move(console)),
      device([this](std::string_view text) { output.WriteConsoleOnly(text); },
             [this](int exitCode) { EndProgram(exitCode); }),
      ended_(std::move(ended)) {}

Monitor::~Monitor() { CloseInputLock(); }

bool Monitor::CreateInputLock() {
  inputLock_ = CreateMutexA(nullptr, FALSE, nullptr);
  return inputLock_ != nullptr;
}

void Monitor::CloseInputLock() {
  if (inputLock_ != nullptr) CloseHandle(inputLock_);
  inputLock_ = nullptr;
}

bool Monitor::TakeInput() {
  if (WaitForSingleObject(inputLock_, INFINITE) == WAIT_OBJECT_0) return true;
  output.Write("Error by the function: WaitForSingleObject !\r\n");
  return false;
}

// A mutex belongs to a thread, so the one that took the input must release it.
bool Monitor::ReleaseInput() {
  if (ReleaseMutex(inputLock_)) return true;
  output.Write("Error by the function: ReleaseMutex !\r\n");
  return false;
}

void Monitor::EndProgram(int exitCode) {
  int none = 0;
  // The first nonzero code wins: after 1, a later 12 leaves ExitCode at 1, though the callback
  // still hears 12.
  exitCode_.compare_exchange_strong(none, exitCode);
  quit_.store(true);
  if (ended_) ended_(exitCode);
}

}  // namespace debugmon
