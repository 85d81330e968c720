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
    text_.Watch([this](std::string_view shown) { Shown(shown); });
  }
  ~ScriptedConsole() override {
    text_.Watch(nullptr);
    CloseHandle(typed_);
    DeleteCriticalSection(&lock_);
  }

  // A blank, then `line` typed once the prompt shows, as a person types.
  void TypeCommand(const std::string& line) {
    EnterCriticalSection(&lock_);
    keys_.push_back(' ');
    afterPrompt_.push_back(line);
    LeaveCriticalSection(&lock_);
    SetEvent(typed_);
  }
  // A blank and `line` typed at once, before the prompt shows.
  void TypeAhead(const std::string& line) {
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
  void DiscardInput() override {
    EnterCriticalSection(&lock_);
    lines_.clear();
    LeaveCriticalSection(&lock_);
  }
  debugmon::ClearResult Clear() override {
    ++clears_;
    return debugmon::ClearResult::Cleared;
  }

 private:
  // The line typed for a prompt arrives once the prompt shows.
  void Shown(std::string_view text) {
    if (!text.ends_with("->")) return;
    EnterCriticalSection(&lock_);
    if (!afterPrompt_.empty()) {
      lines_.push_back(afterPrompt_.front());
      afterPrompt_.pop_front();
    }
    LeaveCriticalSection(&lock_);
  }

  ConsoleText& text_;
  CRITICAL_SECTION lock_;
  HANDLE typed_;
  std::deque<int> keys_;
  std::deque<std::string> lines_;        // typed, waiting for a read
  std::deque<std::string> afterPrompt_;  // typed once the next prompt shows
  bool closed_ = false;
  int clears_ = 0;
};

}  // namespace debugmontest
