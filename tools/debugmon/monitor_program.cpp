/*
 * Puts the monitor together and runs it either at a console or as a service. Both starts create
 * the input lock, connect to the driver, load the driver list and then bring up TELNET; the
 * console start also runs the command file and starts the key input. RunMainLoop then waits for
 * the quit flag, which Terminate or Shutdown sets, and Shutdown stops the threads and connections
 * in a fixed order.
 */
#include "monitor_program.h"

#include "service/service_install.h"

namespace debugmon {
namespace {

constexpr DWORD kMainLoopMilliseconds = 2000;

// The directory of the program's file, where logs named over TELNET go.
std::string ProgramDirectory() {
  // "C:\mon\a.exe" gives "C:\mon", without the last backslash; a path without any backslash gives
  // an empty string.
  const std::string file = ProgramPath();
  const std::size_t separator = file.find_last_of('\\');
  return separator == std::string::npos ? std::string() : file.substr(0, separator);
}

}  // namespace

MonitorProgram::MonitorProgram(const MonitorSettings& settings, MonitorConsole* console,
                               std::function<void(int)> ended)
    : settings_(settings),
      console_(console),
      monitor_(
          [console](std::string_view text) {
            // The service has no console, so its text is dropped here.
            if (console != nullptr) console->Write(text);
          },
          std::move(ended)),
      interpreter_(monitor_, console),
      daemon_(Banner(settings.bufferSize)) {
  monitor_.logDirectory = ProgramDirectory();
}

MonitorProgram::~MonitorProgram() { Shutdown(); }

// Returns 0 when the monitor cannot run. A TELNET interface that fails to initialise still gives
// 1, as the console input is already working by then.
int MonitorProgram::StartConsoleMonitor() {
  if (!monitor_.CreateInputLock()) {
    monitor_.output.Write("Error creating mutex\r\n");
    return 0;
  }
  const auto sink = [this](const char* half, ULONG size) { WriteLines(monitor_, half, size); };
  if (client_.ConnectToDriver(settings_.bufferSize, sink) != kConnected) {
    if (!monitor_.Quitting()) monitor_.output.Write("Error registering at wyx.sys\r\n");
    return 0;
  }
  // The list has to be loaded before the command file runs, whose lines may name drivers.
  interpreter_.LoadDriverList();
  RunCommandFile(monitor_, interpreter_, settings_.commandFile);
  consoleInput_ = std::make_unique<ConsoleInput>(monitor_, interpreter_, *console_, [this] { Terminate(); });
  consoleInput_->Start();
  monitor_.output.Write(Banner(settings_.bufferSize));
  DWORD address = 0;
  ListenAddress(settings_.listenAddress, address);
  if (!daemon_.Init(static_cast<u_short>(settings_.port), address)) {
    daemon_.ReportErrors(monitor_.output);
    monitor_.output.Write("Error initialising Telnet interface\r\n");
    return 1;
  }
  if (!StartTelnet()) {
    monitor_.output.Write("Error creating thread\r\n");
    return 0;
  }
  return 1;
}

bool MonitorProgram::StartServiceMonitor(const std::function<void(DWORD eventId)>& logEvent) {
  // The lock is there before the driver's first lines reach the sink, which
  // takes it.
  if (!monitor_.CreateInputLock()) {
    monitor_.output.Write("Error creating mutex\r\n");
    logEvent(EVMSG_MUTEX);
    return false;
  }
  const auto sink = [this](const char* half, ULONG size) { WriteLines(monitor_, half, size); };
  if (client_.ConnectToDriver(settings_.bufferSize, sink) != kConnected) {
    logEvent(EVMSG_REGISTER);
    return false;
  }
  interpreter_.LoadDriverList();
  DWORD address = 0;
  ListenAddress(settings_.listenAddress, address);
  if (!daemon_.Init(static_cast<u_short>(settings_.port), address)) {
    logEvent(EVMSG_TELNET);
    return false;
  }
  if (!StartTelnet()) {
    monitor_.output.Write("Error creating thread\r\n");
    logEvent(EVMSG_THREAD);
    return false;
  }
  return true;
}

bool MonitorProgram::StartTelnet() {
  // The output is connected before the poll thread starts, so a client finds it in place.
  monitor_.output.ConnectTelnet([this](std::string_view text) { daemon_.SendToAll(text); });
  telnetRunning_ = telnet_.StartPollThread();
  return telnetRunning_;
}

int MonitorProgram::RunMainLoop() {
  while (!monitor_.Quitting()) IdlePass();
  Shutdown();
  return monitor_.ExitCode();
}

void MonitorProgram::IdlePass() {
  Sleep(kMainLoopMilliseconds);
  // Each pass sleeps 2000 ms and so takes 2000 / 1000 = 2 off the count of a client holding the
  // input.
  if (telnet_.ClientHoldsInput()) telnet_.LowerIdleCount(kMainLoopMilliseconds / 1000);
}

// Handed to the console input as its callback, so it only disconnects and sets the quit flag;
// joining the threads is left to Shutdown.
bool MonitorProgram::Terminate() {
  monitor_.output.Write("Terminating WyxMon! \r\n");
  const bool detached = client_.DisconnectFromDriver() == kConnected;
  monitor_.SetQuit();
  return detached;
}

// Runs at the end of the main loop and again from the destructor, so each step has to bear a
// second call.
void MonitorProgram::Shutdown() {
  monitor_.SetQuit();
  // The poll thread gives up a line a client left unfinished, so the
  // reader's wait for the lock ends before the reader is stopped.
  telnet_.Join();
  // Null in the service, and when the console start failed early.
  if (consoleInput_) consoleInput_->Join();
  client_.DisconnectFromDriver();
  // The TELNET output calls into the daemon, so it is cut off before the daemon shuts down. The
  // lock goes last because the driver's lines take it.
  monitor_.output.DisconnectTelnet();
  daemon_.Shutdown();
  monitor_.CloseInputLock();
}

}  // namespace debugmon
