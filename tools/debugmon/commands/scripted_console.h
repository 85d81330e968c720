// A console for tests whose keys and lines the test types.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "client/monitor_test_support.h"
#include "commands/monitor_console.h"
#include "windows.h"

namespace debugmontest {

// Keys and lines the test types; ReadKey waits on a platform event, so a
// console thread waiting for a key counts as idle.
class ScriptedConsole : public debugmon::MonitorConsole {
 public:
  explicit ScriptedConsole(ConsoleText& text) : text_(text) {
    InitializeCriticalSection(&lock_);
    typed_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  ~ScriptedConsole() override {
    CloseHandle(typed_);
    DeleteCriticalSection(&lock_);
  }

  // A blank, then `line` for the read that follows.
  void TypeCommand(const std::string& line) {
    EnterCriticalSection(&lock_);
    keys_.push_back(' ');
    lines_.push_back(line);
    LeaveCriticalSection(&lock_);
    SetEvent(typed_);
  }
  void TypeKey(char key) {
    EnterCriticalSection(&lock_);
    keys_.push_back(key);
    LeaveCriticalSection(&lock_);
    SetEvent(typed_);
  }
  void StopReading() override { Close(); }
  // No more input: ReadKey answers -1.
  void Close() {
    EnterCriticalSection(&lock_);
    closed_ = true;
    LeaveCriticalSection(&lock_);
    SetEvent(typed_);
  }
  int Clears() const { return clears_; }

  void Write(std::string_view text) override { text_.Write(text); }
  int ReadKey() override {
    for (;;) {
      EnterCriticalSection(&lock_);
      if (!keys_.empty()) {
        const int key = keys_.front();
        keys_.pop_front();
        LeaveCriticalSection(&lock_);
        return key;
      }
      const bool closed = closed_;
      LeaveCriticalSection(&lock_);
      if (closed) return -1;
      WaitForSingleObject(typed_, INFINITE);
    }
  }
  std::string ReadLine(std::size_t maximum) override {
    EnterCriticalSection(&lock_);
    std::string line;
    if (!lines_.empty()) {
      line = lines_.front().substr(0, maximum);
      lines_.pop_front();
    }
    LeaveCriticalSection(&lock_);
    return line;
  }
  void DiscardInput() override {}
  debugmon::ClearResult Clear() override {
    ++clears_;
    return debugmon::ClearResult::Cleared;
  }

 private:
  ConsoleText& text_;
  CRITICAL_SECTION lock_;
  HANDLE typed_;
  std::deque<int> keys_;
  std::deque<std::string> lines_;
  bool closed_ = false;
  int clears_ = 0;
};

}  // namespace debugmontest
