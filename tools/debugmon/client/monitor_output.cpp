/*
 * Collects text under one lock and hands it to the sinks while still holding it, so texts from
 * different threads do not mix.
 */
#include "client/monitor_output.h"

#include <mutex>

namespace debugmon {

void MonitorOutput::SetConsoleOn(bool on) {
  std::lock_guard guard(lock_);
  consoleOn_ = on;
}

void MonitorOutput::ConnectTelnet(Sink telnet) {
  std::lock_guard guard(lock_);
  telnet_ = std::move(telnet);
}

void MonitorOutput::DisconnectTelnet() {
  std::lock_guard guard(lock_);
  telnet_ = nullptr;
}

void MonitorOutput::Append(std::string_view text) {
  std::lock_guard guard(lock_);
  text_.append(text);
}

void MonitorOutput::Flush() {
  std::lock_guard guard(lock_);
  if (text_.empty()) return;
  if (telnet_) telnet_(text_);
  if (consoleOn_) console_(text_);
  text_.clear();
}

// Append and Flush take the lock again, which works because a critical section is re-entrant for
// its owner. Holding it throughout keeps other text from slipping in between.
void MonitorOutput::Write(std::string_view text) {
  std::lock_guard guard(lock_);
  Append(text);
  Flush();
}

void MonitorOutput::WriteConsoleOnly(std::string_view text) {
  std::lock_guard guard(lock_);
  if (consoleOn_) console_(text);
}

}  // namespace debugmon
