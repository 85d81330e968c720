/*
 * Connects the service control manager's plain callbacks to one C++ object. StartService blocks in
 * the dispatcher while ServiceMain runs on a thread of its own and Handler receives the controls;
 * both find the object through the static `instance`. The two threads share `status` and
 * `isRunning`: a stop control lets OnStop finish and then clears the flag, Run returns, and
 * ServiceMain reports the stopped state. Events go to the log and trace lines to the debugger.
 */
#include "service/nt_service.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "service/event_messages.h"
#include "service/service_install.h"

namespace debugmon {
namespace {

constexpr DWORD kRunSleepMilliseconds = 5000;

}  // namespace

CNTService* CNTService::instance = nullptr;

CNTService::CNTService(const char* name) {
  // Copies at most 63 characters; the array starts zeroed, so its last byte still ends a longer
  // name, which is cut.
  std::strncpy(serviceName, name, sizeof serviceName - 1);
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = SERVICE_STOPPED;
  // Only stop is accepted, so the control manager does not deliver pause, continue or shutdown
  // unless a derived class adds their bits. Interrogate arrives regardless.
  status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  instance = this;
}

CNTService::~CNTService() {
  DebugMsg("CNTService::~CNTService()");
  if (eventSource != nullptr) DeregisterEventSource(eventSource);
  if (instance == this) instance = nullptr;
}

// The flag is looked at once per sleep, so this default loop can take up to 5 seconds to notice a
// stop.
void CNTService::Run() {
  DebugMsg("Entering CNTService::Run()");
  while (isRunning) Sleep(kRunSleepMilliseconds);
  DebugMsg("Leaving CNTService::Run()");
}

BOOL CNTService::OnInit() {
  DebugMsg("CNTService::OnInit()");
  return TRUE;
}

void CNTService::OnStop() { DebugMsg("CNTService::OnStop()"); }
void CNTService::OnInterrogate() { DebugMsg("CNTService::OnInterrogate()"); }
void CNTService::OnPause() { DebugMsg("CNTService::OnPause()"); }
void CNTService::OnContinue() { DebugMsg("CNTService::OnContinue()"); }
void CNTService::OnShutdown() { DebugMsg("CNTService::OnShutdown()"); }

BOOL CNTService::OnUserControl(DWORD control) {
  DebugMsg("CNTService::OnUserControl(%8.8lXH)", static_cast<unsigned long>(control));
  return FALSE;
}

BOOL CNTService::IsInstalled() { return debugmon::IsInstalled(serviceName); }

BOOL CNTService::InstallService(DWORD port) {
  // The entry comes first, because creating it also registers the event source that the installed
  // event is shown through.
  if (!CreateServiceEntry(serviceName, ProgramPath())) return FALSE;
  LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_INSTALLED, serviceName);
  return WritePort(serviceName, port);
}

BOOL CNTService::RemoveService() {
  if (!debugmon::RemoveService(serviceName)) {
    LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_NOTREMOVED, serviceName);
    return FALSE;
  }
  LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_REMOVED, serviceName);
  return TRUE;
}

void CNTService::LogEvent(WORD type, DWORD id, const char* s1, const char* s2, const char* s3) {
  const char* strings[3];
  WORD count = 0;
  // Null strings are dropped and the rest move up: with s1 null, s2 becomes %1.
  for (const char* text : {s1, s2, s3}) {
    if (text != nullptr) strings[count++] = text;
  }
  // The source is registered on first use.
  if (eventSource == nullptr) eventSource = RegisterEventSourceA(nullptr, serviceName);
  if (eventSource != nullptr) ReportEventA(eventSource, type, 0, id, nullptr, count, 0, strings, nullptr);
}

BOOL CNTService::StartService() {
  // The null entry ends the table, as the dispatcher requires.
  SERVICE_TABLE_ENTRYA table[] = {{serviceName, ServiceMain}, {nullptr, nullptr}};
  DebugMsg("Calling StartServiceCtrlDispatcher()");
  const BOOL started = StartServiceCtrlDispatcherA(table);
  DebugMsg("Returned from StartServiceCtrlDispatcher()");
  return started;
}

void CNTService::SetStatus(DWORD state) {
  DebugMsg("CNTService::SetStatus(%p, %lu)", static_cast<void*>(serviceStatus), static_cast<unsigned long>(state));
  status.dwCurrentState = state;
  ::SetServiceStatus(serviceStatus, &status);
}

void CNTService::DebugMsg(const char* format, ...) {
  char text[1024];
  const int prefix = std::snprintf(text, sizeof text, "[%s](%lu): ", serviceName,
                                   static_cast<unsigned long>(GetCurrentThreadId()));
  va_list arguments;
  va_start(arguments, format);
  // The prefix is at most 79 characters: a 63-character name, a 10-digit thread id and 6 of
  // punctuation. Two bytes are held back from the size so that a cut message still has room for
  // the newline appended below.
  std::vsnprintf(text + prefix, sizeof text - prefix - 2, format, arguments);
  va_end(arguments);
  std::strcat(text, "\n");
  OutputDebugStringA(text);
}

void CNTService::ServiceMain(DWORD, LPSTR*) {
  CNTService* service = instance;
  service->DebugMsg("Entering CNTService::ServiceMain()");
  service->status.dwCurrentState = SERVICE_START_PENDING;
  // The handle returned here is what SetStatus reports through, so no state can be reported before
  // this call. If it fails, the function returns without reporting one.
  service->serviceStatus = RegisterServiceCtrlHandlerA(service->serviceName, Handler);
  if (service->serviceStatus == nullptr) {
    service->LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_CTRLHANDLERNOTINSTALLED);
    return;
  }
  service->SetStatus(SERVICE_START_PENDING);
  service->status.dwCheckPoint = 0;
  service->status.dwWaitHint = 0;
  // A failed OnInit skips Run but still goes on to the stopped report at the end.
  if (!service->OnInit()) {
    service->LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_FAILEDINIT);
  } else {
    service->LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_STARTED);
    service->SetStatus(SERVICE_RUNNING);
    service->isRunning = TRUE;
    service->Run();
  }
  service->DebugMsg("Leaving CNTService::ServiceMain()");
  // The last act: once stopped is reported, the program may end.
  service->SetStatus(SERVICE_STOPPED);
}

void CNTService::Handler(DWORD control) {
  CNTService* service = instance;
  service->DebugMsg("CNTService::Handler(%lu)", static_cast<unsigned long>(control));
  switch (control) {
    case SERVICE_CONTROL_STOP:
      // The pending state is reported before OnStop, which may take a while, so the control
      // manager knows the stop has begun.
      service->SetStatus(SERVICE_STOP_PENDING);
      service->OnStop();
      // Cleared only after OnStop returns, so Run keeps looping until the hook has finished. The
      // stopped state itself comes from ServiceMain.
      service->isRunning = FALSE;
      service->LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_STOPPED);
      break;
    case SERVICE_CONTROL_PAUSE: service->OnPause(); break;
    case SERVICE_CONTROL_CONTINUE: service->OnContinue(); break;
    case SERVICE_CONTROL_INTERROGATE: service->OnInterrogate(); break;
    case SERVICE_CONTROL_SHUTDOWN: service->OnShutdown(); break;
    default:
      // Codes from 128 up are the user-defined ones. Lower codes without a case are logged as
      // unsupported without asking the hook.
      if (control < 128 || !service->OnUserControl(control)) {
        service->LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_BADREQUEST);
      }
      break;
  }
  // The current state is reported again after any control; for an interrogate this is the answer.
  service->SetStatus(service->status.dwCurrentState);
}

}  // namespace debugmon
