/*
 * Feeds command lines to the interpreter from a command file and from a thread that reads the
 * console. Both hold the monitor's input lock around each line, so a line is interpreted to its
 * end before another holder starts. Start creates the thread, and Join, which the destructor also
 * calls, stops its reading and waits for it.
 */
#include "commands/console_input.h"

#include <memory>

#include "win32/crt_stdio.h"

#include "commands/tokenizer.h"

namespace debugmon {
namespace {

struct FileCloser {
  void operator()(crt::FILE* file) const { crt::fclose(file); }
};
using File = std::unique_ptr<crt::FILE, FileCloser>;

}  // namespace

void RunCommandFile(Monitor& monitor, Interpreter& interpreter, const std::string& name) {
  File file;
  if (!name.empty()) {
    file.reset(crt::fopen(name.c_str(), "r"));
    if (!file) {
      monitor.output.Write("the file couldn't be found\r\nthe open file is the standard file: \"wyxcmd.txt\" \r\n");
    }
  }
  if (!file) file.reset(crt::fopen(kDefaultCommandFile, "r"));
  if (!file) return;
  // The two extra characters hold the newline and the terminator. A longer line is read in pieces,
  // each interpreted as a line of its own.
  char line[kMaxCommandLine + 2];
  while (crt::fgets(line, sizeof line, file.get()) != nullptr) {
    std::string text(line);
    // The last line of a file may have no newline.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!monitor.TakeInput()) continue;
    interpreter.InterpretLine(text, CommandSource::CommandFile);
    monitor.ReleaseInput();
  }
}

ConsoleInput::~ConsoleInput() { Join(); }

bool ConsoleInput::Start() {
  thread_ = CreateThread(nullptr, 0, ConsoleInputThread, this, 0, nullptr);
  return thread_ != nullptr;
}

void ConsoleInput::Join() {
  if (thread_ == nullptr) return;
  // Has to come before the wait, as the thread may be blocked in ReadKey or ReadLine.
  console_.StopReading();
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI ConsoleInput::ConsoleInputThread(LPVOID context) {
  static_cast<ConsoleInput*>(context)->Run();
  return 0;
}

void ConsoleInput::Run() {
  while (!monitor_.Quitting()) {
    const int key = console_.ReadKey();
    if (key < 0) return;
    if (key != ' ') continue;
    if (!monitor_.TakeInput()) continue;
    // Keys typed before the prompt are dropped; what is typed once it shows is the line.
    console_.DiscardInput();
    monitor_.output.Write("\r\n->");
    const std::string line = console_.ReadLine(kMaxCommandLine);
    const bool quit = interpreter_.InterpretLine(line, CommandSource::Console) == 0;
    // Released before the stop too: the reader may wait for it, and the
    // stop waits for the reader.
    monitor_.ReleaseInput();
    if (quit) {
      // This runs on the input thread, so a handler that called Join would wait for itself.
      stop_();
      return;
    }
  }
}

}  // namespace debugmon
