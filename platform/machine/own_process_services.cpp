// Own-process services: the manager's side (start, controls, status,
// shutdown) and the dispatcher's side in the service's program.
#include "machine/own_process_services.h"

#include <map>
#include <memory>
#include <mutex>

#include "machine/command_line.h"
#include "machine/file_system.h"
#include "machine/last_error.h"
#include "machine/module_loader.h"
#include "machine/process_modules.h"
#include "machine/programs.h"
#include "machine/text_conversion.h"
#include "nt/io.h"
#include "nt/ke.h"
#include "nt/ob.h"
#include "ntctl/clock.h"
#include "ntctl/fatal.h"
#include "ntctl/process.h"
#include "ntctl/thread_termination.h"

namespace machine {
namespace {

// How long the manager waits for a program to connect its dispatcher and
// for a handler to return, as the platform's manager does.
constexpr LONGLONG kServiceWait = 30LL * 10'000'000;

struct ServiceProcess {
  std::u16string name;
  std::shared_ptr<ProgramRun> run;
  PEPROCESS process = nullptr;  // set by the program's first thread
  std::vector<std::string> mainArguments;  // the service's name first
  std::vector<char*> mainArgv;
  SERVICE_STATUS status{};
  LPHANDLER_FUNCTION handler = nullptr;
  bool dispatcherConnected = false;
  bool ended = false;
  DWORD control = 0;
  KEVENT connected;      // notification: the dispatcher is up
  KEVENT controlPosted;  // synchronization: a control waits for the handler
  KEVENT controlDone;    // synchronization: the handler has returned
  KEVENT stopped;        // notification: the service reported SERVICE_STOPPED
  KEVENT controlSlot;    // synchronization, set while no control is under way
};

struct ServiceTable {
  std::mutex lock;
  std::map<std::u16string, std::shared_ptr<ServiceProcess>> byName;  // folded to lower case
};

ServiceTable& Table() {
  static auto* table = new ServiceTable;
  return *table;
}

std::shared_ptr<ServiceProcess> Find(std::u16string_view name) {
  std::lock_guard guard(Table().lock);
  auto it = Table().byName.find(FoldedCase(name));
  return it == Table().byName.end() ? nullptr : it->second;
}

// The running service whose program is `process`, with its dispatcher
// connected or not as asked.
std::shared_ptr<ServiceProcess> FindByProcess(PEPROCESS process, bool connected) {
  std::lock_guard guard(Table().lock);
  for (auto& [name, service] : Table().byName) {
    if (!service->ended && service->process == process && service->dispatcherConnected == connected) {
      return service;
    }
  }
  return nullptr;
}

std::shared_ptr<ServiceProcess> FindByHandle(SERVICE_STATUS_HANDLE handle) {
  std::lock_guard guard(Table().lock);
  for (auto& [name, service] : Table().byName) {
    if (reinterpret_cast<SERVICE_STATUS_HANDLE>(service.get()) == handle && !service->ended) return service;
  }
  return nullptr;
}

// The program's process has ended: a service that did not report its stop
// has ended abnormally.
void ServiceProcessEnded(const std::weak_ptr<ServiceProcess>& held) {
  std::shared_ptr<ServiceProcess> service = held.lock();
  if (service == nullptr) return;
  std::lock_guard guard(Table().lock);
  service->ended = true;
  if (service->status.dwCurrentState != SERVICE_STOPPED) {
    service->status.dwCurrentState = SERVICE_STOPPED;
    service->status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
  }
  service->status.dwControlsAccepted = 0;
}

// Waits for `object` or the end of the service's process; false when the
// process ended first or the wait timed out.
bool WaitWhileRunning(ServiceProcess& service, PVOID object) {
  PVOID objects[2] = {object, service.run->Ended()};
  LARGE_INTEGER timeout;
  timeout.QuadPart = -kServiceWait;
  return KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &timeout, nullptr) ==
         STATUS_WAIT_0;
}

DWORD DeliverControl(ServiceProcess& service, DWORD control, SERVICE_STATUS& status) {
  KeWaitForSingleObject(&service.controlSlot, Executive, KernelMode, FALSE, nullptr);
  {
    std::lock_guard guard(Table().lock);
    service.control = control;
  }
  KeSetEvent(&service.controlPosted, IO_NO_INCREMENT, FALSE);
  const bool answered = WaitWhileRunning(service, &service.controlDone);
  KeSetEvent(&service.controlSlot, IO_NO_INCREMENT, FALSE);
  std::lock_guard guard(Table().lock);
  status = service.status;
  if (answered) return 0;
  return service.ended ? ERROR_SERVICE_NOT_ACTIVE : ERROR_SERVICE_REQUEST_TIMEOUT;
}

// Whether the service in its present state takes `control`: 0, or why not.
DWORD ControlRefusal(const ServiceProcess& service, DWORD control) {
  const DWORD state = service.status.dwCurrentState;
  if (service.ended || state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
  if (control == SERVICE_CONTROL_INTERROGATE) return service.handler != nullptr ? 0 : ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  if (service.handler == nullptr || state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) {
    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  }
  const DWORD accepted = service.status.dwControlsAccepted;
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return (accepted & SERVICE_ACCEPT_STOP) != 0 ? 0 : ERROR_INVALID_SERVICE_CONTROL;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      return (accepted & SERVICE_ACCEPT_PAUSE_CONTINUE) != 0 ? 0 : ERROR_INVALID_SERVICE_CONTROL;
    case SERVICE_CONTROL_SHUTDOWN:
      return (accepted & SERVICE_ACCEPT_SHUTDOWN) != 0 ? 0 : ERROR_INVALID_SERVICE_CONTROL;
    default:
      return 0;
  }
}

// The program file of the image path: 0, or why it cannot run.
DWORD CheckProgram(const std::string& program) {
  if (program.find_first_of("\\/:") != std::string::npos) {
    std::string file = program;
    if (program.substr(program.find_last_of("\\/:") + 1).find('.') == std::string::npos) file += ".exe";
    if (!MachineFileExists(file)) return ERROR_FILE_NOT_FOUND;
  }
  const std::string module = FindModuleFile(program);
  if (module.empty()) return ERROR_FILE_NOT_FOUND;
  const std::optional<ModuleIdentity> identity = PeekModule(module);
  return identity && identity->kind == ntctl::ModuleKind::Program ? 0 : ERROR_BAD_EXE_FORMAT;
}

}  // namespace

DWORD StartOwnProcessService(std::u16string_view name, const std::string& imagePath,
                             const std::vector<std::string>& arguments) {
  if (std::shared_ptr<ServiceProcess> running = Find(name)) {
    std::lock_guard guard(Table().lock);
    if (!running->ended) return ERROR_SERVICE_ALREADY_RUNNING;
  }
  std::size_t wordEnd = 0;
  const std::string program = ProgramWord(imagePath, wordEnd);
  if (const DWORD refusal = CheckProgram(program); refusal != 0) return refusal;

  auto service = std::make_shared<ServiceProcess>();
  service->name = std::u16string(name);
  service->mainArguments.push_back(Narrow(name));
  service->mainArguments.insert(service->mainArguments.end(), arguments.begin(), arguments.end());
  for (std::string& text : service->mainArguments) service->mainArgv.push_back(text.data());
  service->mainArgv.push_back(nullptr);
  service->status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
  KeInitializeEvent(&service->connected, NotificationEvent, FALSE);
  KeInitializeEvent(&service->controlPosted, SynchronizationEvent, FALSE);
  KeInitializeEvent(&service->controlDone, SynchronizationEvent, FALSE);
  KeInitializeEvent(&service->stopped, NotificationEvent, FALSE);
  KeInitializeEvent(&service->controlSlot, SynchronizationEvent, TRUE);

  ProgramLaunch launch;
  launch.name = program;
  launch.arguments = ArgumentWords(std::string_view(imagePath).substr(wordEnd));
  launch.commandLine = imagePath;
  launch.currentDirectory = kSystemDirectory;
  launch.detached = true;
  launch.beforeMain = [record = service.get()] {
    std::lock_guard guard(Table().lock);
    record->process = PsGetCurrentProcess();
  };
  launch.afterEnd = [held = std::weak_ptr<ServiceProcess>(service)](int) { ServiceProcessEnded(held); };
  {
    // Registered before the program runs, so that its dispatcher finds it.
    std::lock_guard guard(Table().lock);
    Table().byName[FoldedCase(name)] = service;
  }
  std::string error;
  service->run = StartProgram(launch, error);
  if (service->run == nullptr) {
    std::lock_guard guard(Table().lock);
    Table().byName.erase(FoldedCase(name));
    return ERROR_BAD_EXE_FORMAT;
  }
  if (!WaitWhileRunning(*service, &service->connected)) {
    // A program that does not connect is no service; it does not stay.
    TerminateProgram(*service->run, static_cast<int>(ERROR_SERVICE_REQUEST_TIMEOUT));
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  return 0;
}

DWORD ControlOwnProcessService(std::u16string_view name, DWORD control, SERVICE_STATUS& status) {
  std::shared_ptr<ServiceProcess> service = Find(name);
  if (service == nullptr) {
    status = OwnProcessServiceStatus(name);
    return ERROR_SERVICE_NOT_ACTIVE;
  }
  DWORD refusal = 0;
  {
    std::lock_guard guard(Table().lock);
    refusal = ControlRefusal(*service, control);
    status = service->status;
  }
  return refusal != 0 ? refusal : DeliverControl(*service, control, status);
}

SERVICE_STATUS OwnProcessServiceStatus(std::u16string_view name) {
  std::shared_ptr<ServiceProcess> service = Find(name);
  if (service == nullptr) return {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  std::lock_guard guard(Table().lock);
  return service->status;
}

void StopOwnProcessServices() {
  std::vector<std::shared_ptr<ServiceProcess>> running;
  {
    std::lock_guard guard(Table().lock);
    for (auto& [name, service] : Table().byName) {
      if (!service->ended) running.push_back(service);
    }
  }
  for (const auto& service : running) {
    SERVICE_STATUS status{};
    bool accepts = false;
    {
      std::lock_guard guard(Table().lock);
      accepts = ControlRefusal(*service, SERVICE_CONTROL_SHUTDOWN) == 0;
    }
    if (accepts) DeliverControl(*service, SERVICE_CONTROL_SHUTDOWN, status);
  }
  // A service that has stopped is given the chance to end by itself: its
  // program may still be tidying up, and a thread ended in the middle of
  // that would be ended in a destructor.
  ntctl::RunUntilIdle();
  for (const auto& service : running) {
    TerminateProgram(*service->run, static_cast<int>(ERROR_PROCESS_ABORTED));
    KeWaitForSingleObject(service->run->Ended(), Executive, KernelMode, FALSE, nullptr);
  }
  std::lock_guard guard(Table().lock);
  Table().byName.clear();
}

}  // namespace machine

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* lpServiceStartTable) {
  if (lpServiceStartTable == nullptr || lpServiceStartTable[0].lpServiceProc == nullptr) {
    machine::SetMachineLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  PEPROCESS process = PsGetCurrentProcess();
  std::shared_ptr<machine::ServiceProcess> service = machine::FindByProcess(process, false);
  if (service == nullptr) {
    machine::SetMachineLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return 0;
  }
  {
    // Connected before the service's main runs, which registers its handler.
    std::lock_guard guard(machine::Table().lock);
    service->dispatcherConnected = true;
  }
  // An own-process service runs the table's first entry, whatever its name.
  const LPSERVICE_MAIN_FUNCTIONA serviceMain = lpServiceStartTable[0].lpServiceProc;
  machine::ServiceProcess* record = service.get();
  PETHREAD mainThread = ntctl::StartProgramThread(process, [record, serviceMain, process] {
    ntctl::UnwindIfTerminating();
    machine::NotifyThreadModules(process, DLL_THREAD_ATTACH);
    serviceMain(static_cast<DWORD>(record->mainArguments.size()), record->mainArgv.data());
    machine::NotifyThreadModules(process, DLL_THREAD_DETACH);
  });
  ntctl::AllowTermination(mainThread);
  ObDereferenceObject(mainThread);
  KeSetEvent(&service->connected, IO_NO_INCREMENT, FALSE);
  for (;;) {
    PVOID objects[2] = {&service->controlPosted, &service->stopped};
    NTSTATUS status;
    {
      ntctl::UnwindPoint point;
      status = KeWaitForMultipleObjects(2, objects, WaitAny, Executive, UserMode, FALSE, nullptr, nullptr);
    }
    if (status != STATUS_WAIT_0) return 1;
    DWORD control = 0;
    LPHANDLER_FUNCTION handler = nullptr;
    {
      std::lock_guard guard(machine::Table().lock);
      control = service->control;
      handler = service->handler;
    }
    if (handler != nullptr) handler(control);
    KeSetEvent(&service->controlDone, IO_NO_INCREMENT, FALSE);
  }
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR, LPHANDLER_FUNCTION lpHandlerProc) {
  // The platform does not check the name of an own-process service.
  std::shared_ptr<machine::ServiceProcess> service = machine::FindByProcess(PsGetCurrentProcess(), true);
  if (service == nullptr || lpHandlerProc == nullptr) {
    machine::SetMachineLastError(service == nullptr ? ERROR_SERVICE_NOT_IN_EXE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard guard(machine::Table().lock);
  service->handler = lpHandlerProc;
  return reinterpret_cast<SERVICE_STATUS_HANDLE>(service.get());
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus) {
  std::shared_ptr<machine::ServiceProcess> service = machine::FindByHandle(hServiceStatus);
  if (service == nullptr) {
    machine::SetMachineLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (lpServiceStatus == nullptr || lpServiceStatus->dwCurrentState < SERVICE_STOPPED ||
      lpServiceStatus->dwCurrentState > SERVICE_PAUSED) {
    machine::SetMachineLastError(ERROR_INVALID_DATA);
    return 0;
  }
  {
    // A service that has reported its stop is done with its status handle: a
    // late report (a handler repeating the state it read before the stop)
    // must not bring it back.
    std::lock_guard guard(machine::Table().lock);
    if (service->status.dwCurrentState == SERVICE_STOPPED) {
      machine::SetMachineLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    service->status = *lpServiceStatus;
  }
  if (lpServiceStatus->dwCurrentState == SERVICE_STOPPED) KeSetEvent(&service->stopped, IO_NO_INCREMENT, FALSE);
  return 1;
}
