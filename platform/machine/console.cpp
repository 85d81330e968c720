// Consoles: input waiting, line reads with echo, output with the cursor
// followed, and each process's console.
#include "machine/console.h"

#include "ntctl/thread_termination.h"

#include <algorithm>
#include <map>
#include <utility>

namespace machine {

// Queues typed input, tracks the cursor and finds the console of a process. Type and EndInput set
// inputReady_, on which WaitForInput blocks for ReadLine and ReadKey. Write updates the cursor
// through Follow and then passes the text to Emit. lock_ guards input and cursor, and is released
// before Emit and before a wait, so a blocked reader does not keep others from typing or writing.
Console::Console() { KeInitializeEvent(&inputReady_, NotificationEvent, FALSE); }

Console::~Console() = default;

// The caller holds lock_. A line feed keeps the column, and the row stops at the last one.
void Console::Follow(std::string_view text) {
  for (char c : text) {
    if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      row_ = std::min(row_ + 1, kRows - 1);
    } else if (c == '\b') {
      column_ = std::max(column_ - 1, 0);
    } else if (c == '\x1b') {
      continue;  // sequences of our own move the cursor through SetCursor
    } else if (++column_ == kColumns) {
      column_ = 0;
      row_ = std::min(row_ + 1, kRows - 1);
    }
  }
}

void Console::Write(std::string_view text, bool error) {
  {
    std::lock_guard guard(lock_);
    Follow(text);
  }
  Emit(text, error);
}

int Console::Fill(char c, int count, int column, int row) {
  if (column < 0 || row < 0 || column >= kColumns || row >= kRows || count <= 0) return 0;
  // Cells left up to the end of the screen: from column 5 of the last row, kColumns - 5.
  const int room = (kRows - row) * kColumns - column;
  count = std::min(count, room);
  int savedColumn, savedRow;
  Cursor(savedColumn, savedRow);
  if (c == ' ' && column == 0 && row == 0 && count == kColumns * kRows) {
    Emit("\x1b[2J", false);
  } else {
    // Terminal positions count from 1, column_ and row_ from 0.
    std::string text = "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    text.append(static_cast<std::size_t>(count), c);
    Emit(text, false);
  }
  // Emit bypasses Follow, so only the terminal's cursor has moved; this puts it back.
  SetCursor(savedColumn, savedRow);
  return count;
}

void Console::SetCursor(int column, int row) {
  {
    std::lock_guard guard(lock_);
    column_ = std::clamp(column, 0, kColumns - 1);
    row_ = std::clamp(row, 0, kRows - 1);
  }
  Emit("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H", false);
}

void Console::Cursor(int& column, int& row) {
  std::lock_guard guard(lock_);
  column = column_;
  row = row_;
}

void Console::Type(std::string_view bytes) {
  std::lock_guard guard(lock_);
  input_ += bytes;
  if (!input_.empty()) KeSetEvent(&inputReady_, 0, FALSE);
}

// Bytes already queued are still delivered, since WaitForInput looks at input_ before ended_.
void Console::EndInput() {
  std::lock_guard guard(lock_);
  ended_ = true;
  KeSetEvent(&inputReady_, 0, FALSE);
}

void Console::FlushInput() {
  std::lock_guard guard(lock_);
  input_.clear();
  unread_.clear();
  // After the end of input the event stays set, so a reader just about to wait still wakes.
  if (!ended_) KeClearEvent(&inputReady_);
}

int Console::WaitForInput() {
  for (;;) {
    {
      std::lock_guard guard(lock_);
      if (!input_.empty()) {
        const unsigned char c = static_cast<unsigned char>(input_.front());
        input_.erase(0, 1);
        if (input_.empty() && !ended_) KeClearEvent(&inputReady_);
        return c;
      }
      if (ended_) return -1;
      // Cleared under lock_, so a Type that comes before the wait sets the event again and no
      // wakeup is lost.
      KeClearEvent(&inputReady_);
    }
    // A thread waiting for a key can be terminated here.
    ntctl::UnwindPoint point;
    KeWaitForSingleObject(&inputReady_, Executive, UserMode, FALSE, nullptr);
  }
}

std::string Console::ReadLine(std::size_t limit) {
  std::string line;
  {
    std::lock_guard guard(lock_);
    if (!unread_.empty()) {
      line = unread_.substr(0, limit);
      unread_.erase(0, line.size());
      return line;
    }
  }
  for (;;) {
    const int c = WaitForInput();
    // Bytes read so far are returned without CR LF.
    if (c < 0) break;
    if (c == '\r' || c == '\n') {
      // CR LF, a lone CR and a lone LF each end one line.
      if (c == '\r') {
        std::lock_guard guard(lock_);
        // The event may stay set with input_ now empty; WaitForInput then clears it and waits.
        if (!input_.empty() && input_.front() == '\n') input_.erase(0, 1);
      }
      line += "\r\n";
      break;
    }
    if (c == '\b') {
      if (!line.empty()) {
        line.pop_back();
        if (!EchoesInput()) Write("\b \b", false);
      }
      continue;
    }
    line += static_cast<char>(c);
    if (!EchoesInput()) Write(std::string(1, static_cast<char>(c)), false);
  }
  if (!line.empty() && line.ends_with("\r\n") && !EchoesInput()) Write("\r\n", false);
  if (line.size() > limit) {
    // The platform keeps what did not fit for the next read.
    std::lock_guard guard(lock_);
    // With limit 4 and abc typed, the line has five bytes: this call returns abc and CR, the next
    // one LF without waiting.
    unread_ = line.substr(limit);
    line.resize(limit);
  }
  return line;
}

int Console::ReadKey() {
  {
    std::lock_guard guard(lock_);
    // What ReadLine left over was typed earlier, so it goes first.
    if (!unread_.empty()) {
      const unsigned char c = static_cast<unsigned char>(unread_.front());
      unread_.erase(0, 1);
      return c;
    }
  }
  KeyMode(true);
  const int c = WaitForInput();
  KeyMode(false);
  return c;
}

std::string CaptureConsole::Output() {
  std::lock_guard guard(outputLock_);
  return output_;
}

std::string CaptureConsole::TakeOutput() {
  std::lock_guard guard(outputLock_);
  // Taking and emptying under one lock means that no output is lost or returned twice.
  return std::exchange(output_, {});
}

void CaptureConsole::Emit(std::string_view bytes, bool) {
  std::lock_guard guard(outputLock_);
  output_ += bytes;
}

namespace {

struct ConsoleTable {
  std::mutex lock;
  std::map<PEPROCESS, std::shared_ptr<Console>> consoles;
  std::shared_ptr<Console> defaultConsole;
};

ConsoleTable& Table() {
  // Never deleted, so it stays usable while static objects are destroyed at exit.
  static auto* table = new ConsoleTable;
  return *table;
}

}  // namespace

void AttachConsole(PEPROCESS process, std::shared_ptr<Console> console) {
  std::lock_guard guard(Table().lock);
  Table().consoles[process] = std::move(console);
}

std::shared_ptr<Console> ConsoleOf(PEPROCESS process) {
  std::lock_guard guard(Table().lock);
  auto found = Table().consoles.find(process);
  if (found != Table().consoles.end()) return found->second;
  // Created under the lock, so threads that ask at once share one console. The returned pointer
  // keeps it alive after a detach or a new default.
  if (!Table().defaultConsole) Table().defaultConsole = std::make_shared<CaptureConsole>();
  return Table().defaultConsole;
}

void SetDefaultConsole(std::shared_ptr<Console> console) {
  std::lock_guard guard(Table().lock);
  // After a null default, the next lookup that needs one creates a fresh CaptureConsole.
  Table().defaultConsole = std::move(console);
}

std::shared_ptr<Console> DefaultConsole() {
  std::lock_guard guard(Table().lock);
  if (!Table().defaultConsole) Table().defaultConsole = std::make_shared<CaptureConsole>();
  return Table().defaultConsole;
}

void DetachConsole(PEPROCESS process) {
  std::lock_guard guard(Table().lock);
  // The process falls back to the default console; without an entry, nothing changes.
  Table().consoles.erase(process);
}

}  // namespace machine
