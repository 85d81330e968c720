/*
 * Runs the monitor inside the service frame: OnInit gathers the settings and starts the program,
 * Run repeats its idle pass, and OnStop detaches and shuts it down. A failed driver request comes
 * back through the callback given to the program, which stores the exit code and clears the flag
 * Run loops on.
 */
#include "monitor_service.h"

#include <string>

#include "service/service_install.h"

namespace debugmon {
namespace {

constexpr DWORD kDefaultPort = 23;
constexpr DWORD kUserControlUnderstood = 128;

}  // namespace

MonitorService::MonitorService(const MonitorSettings& settings) : CNTService(kServiceName), settings_(settings) {}

MonitorService::~MonitorService() { program_.reset(); }

BOOL MonitorService::OnInit() {
  LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_STARTING);
  settings_.port = kDefaultPort;
  // ReadPort changes its argument only on success, so without a registry value the port stays 23,
  // whatever the command line said.
  if (ReadPort(serviceName, settings_.port)) {
    const std::string port = std::to_string(settings_.port);
    LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_PORT, serviceName, port.c_str());
  }
  settings_.listenAddress = ReadListenAddress(serviceName);
  settings_.console = false;
  program_ = std::make_unique<MonitorProgram>(settings_, nullptr, [this](int exitCode) { EndOnFailure(exitCode); });
  return program_->StartServiceMonitor([this](DWORD id) { LogEvent(EVENTLOG_ERROR_TYPE, id); });
}

void MonitorService::Run() {
  isRunning = TRUE;
  while (isRunning) program_->IdlePass();
}

void MonitorService::OnStop() {
  LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_STOPPING);
  if (!program_->Terminate()) LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_DEREGISTER);
  // The threads end before the input lock they may wait on is closed.
  program_->Shutdown();
}

BOOL MonitorService::OnUserControl(DWORD control) { return control == kUserControlUnderstood; }

void MonitorService::EndOnFailure(int exitCode) {
  exitCode_ = exitCode;
  status.dwWin32ExitCode = static_cast<DWORD>(exitCode);
  // Run ends, and ServiceMain reports the stop with this code.
  isRunning = FALSE;
}

}  // namespace debugmon
