#include "telnet/telnet_input.h"

#include <cstring>

#include "commands/tokenizer.h"

namespace debugmon {

TelnetInput::~TelnetInput() { Join(); }

bool TelnetInput::StartPollThread() {
  thread_ = CreateThread(nullptr, 0, PollThread, this, 0, nullptr);
  return thread_ != nullptr;
}

void TelnetInput::Join() {
  if (thread_ == nullptr) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI TelnetInput::PollThread(LPVOID context) {
  static_cast<TelnetInput*>(context)->Run();
  return 0;
}

void TelnetInput::GiveUpInput() {
  holding_ = false;
  line_.clear();
  if (monitor_.ReleaseInput()) monitor_.output.Write("\r\n");
}

void TelnetInput::Run() {
  const auto handler = [this](TelnetDaemon::ClientId client, const char* bytes, int length) {
    return OnBytes(client, bytes, length);
  };
  while (!monitor_.Quitting()) {
    // A client that has gone gives the line up at once, not after the idle time.
    if (holding_ && (idle_ <= 0 || !daemon_.IsConnected(holder_))) GiveUpInput();
    if (daemon_.Poll(handler) == 0) daemon_.ReportErrors(monitor_.output);
    Sleep(kTelnetPollMilliseconds);
  }
  // The reader and the stop wait for the lock; a line left unfinished gives it up.
  if (holding_) GiveUpInput();
}

int TelnetInput::OnBytes(TelnetDaemon::ClientId client, const char* bytes, int length) {
  int next = 0;
  if (!holding_) {
    const void* blank = std::memchr(bytes, ' ', static_cast<std::size_t>(length));
    if (blank == nullptr) return 1;
    if (!monitor_.TakeInput()) return 1;
    holder_ = client;
    idle_ = kTelnetIdleSeconds;
    holding_ = true;
    monitor_.output.Write("\r\n->");
    next = static_cast<int>(static_cast<const char*>(blank) - bytes) + 1;
  } else if (client != holder_) {
    // The line belongs to the client whose blank took the lock.
    return 1;
  }
  std::string echo;
  for (; next < length; ++next) {
    const char c = bytes[next];
    if (c == '\b') {
      if (!line_.empty()) {
        line_.pop_back();
        echo += c;
      }
    } else if (c == '\r' || c == '\n') {
      holding_ = false;
      monitor_.output.Write(echo + "\r\n");
      const int result = interpreter_.InterpretLine(line_, CommandSource::Telnet);
      monitor_.ReleaseInput();
      line_.clear();
      return result;
    } else if (line_.size() < kMaxCommandLine) {
      echo += c;
      line_ += c;
    }
  }
  if (!echo.empty()) monitor_.output.Write(echo);
  return 1;
}

}  // namespace debugmon
