// Win32EnvProgram: a test program that does what its first argument names,
// through <windows.h> only, and ends with an exit code that tells how it
// went.
//   say TEXT         debugger text and "said" on the standard output
//   exit N           ends with N
//   cmdline ARGS...  prints its command line and its argv, one per line
//   cwd              prints its current directory
//   console          ends with 1 when it has a standard output, else 2
//   exitprocess N    starts a thread that waits for ever, then ExitProcess(N)
//   spawn LINE       runs LINE with CreateProcess and ends with its exit code
//   leave N          starts a thread that runs in this module for ever and
//                    returns N from main
//   service N        runs as a service (accepting stop, pause and continue,
//                    and shutdown) that stops with exit code N, each
//                    argument of its main and each control it takes told as
//                    debugger text (and the error of a report after its
//                    stop); control 201 ends the process at once
//                    without reporting; ends with 0, or with the
//                    dispatcher's error
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ntctl/module_abi.h"
#include "windows.h"

namespace {

void Print(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

struct EnvService {
  SERVICE_STATUS_HANDLE handle = nullptr;
  SERVICE_STATUS status{};
  HANDLE stop = nullptr;
  DWORD exitCode = 0;
} envService;

void Tell(const char* format, const char* text) {
  char line[256];
  std::snprintf(line, sizeof line, format, text);
  OutputDebugStringA(line);
}

void ReportState(DWORD state) {
  envService.status.dwCurrentState = state;
  SetServiceStatus(envService.handle, &envService.status);
}

void EnvServiceHandler(DWORD control) {
  Tell("control %s\n", std::to_string(control).c_str());
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      ReportState(SERVICE_STOP_PENDING);
      SetEvent(envService.stop);
      break;
    case SERVICE_CONTROL_PAUSE: ReportState(SERVICE_PAUSED); break;
    case SERVICE_CONTROL_CONTINUE: ReportState(SERVICE_RUNNING); break;
    case 201: ExitProcess(9);
    default: ReportState(envService.status.dwCurrentState); break;
  }
}

void EnvServiceMain(DWORD argc, LPSTR* argv) {
  for (DWORD i = 0; i < argc; ++i) Tell("argument %s\n", argv[i]);
  envService.handle = RegisterServiceCtrlHandlerA(argv[0], EnvServiceHandler);
  if (envService.handle == nullptr) return;
  envService.status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING,
                       SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN, 0, 0, 0, 0};
  ReportState(SERVICE_RUNNING);
  WaitForSingleObject(envService.stop, INFINITE);
  envService.status.dwWin32ExitCode = envService.exitCode;
  ReportState(SERVICE_STOPPED);
  // A report after the stop, as a late handler would make it.
  envService.status.dwCurrentState = SERVICE_STOP_PENDING;
  if (!SetServiceStatus(envService.handle, &envService.status)) {
    Tell("late report: error %s\n", std::to_string(GetLastError()).c_str());
  }
}

int EnvMain(int argc, char** argv) {
  if (argc < 2) return 100;
  const char* action = argv[1];
  if (std::strcmp(action, "say") == 0 && argc == 3) {
    char line[256];
    std::snprintf(line, sizeof line, "%s\n", argv[2]);
    OutputDebugStringA(line);
    Print("said\r\n");
    return 0;
  }
  if (std::strcmp(action, "exit") == 0 && argc == 3) return std::atoi(argv[2]);
  if (std::strcmp(action, "cmdline") == 0) {
    Print(GetCommandLineA());
    Print("\r\n");
    for (int i = 0; i < argc; ++i) {
      Print(argv[i]);
      Print("\r\n");
    }
    return 0;
  }
  if (std::strcmp(action, "cwd") == 0) {
    char directory[MAX_PATH];
    GetCurrentDirectoryA(sizeof directory, directory);
    Print(directory);
    return 0;
  }
  if (std::strcmp(action, "console") == 0) return GetStdHandle(STD_OUTPUT_HANDLE) != nullptr ? 1 : 2;
  if (std::strcmp(action, "exitprocess") == 0 && argc == 3) {
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE waiter = CreateThread(
        nullptr, 0, [](LPVOID event) -> DWORD { return WaitForSingleObject(event, INFINITE); }, never, 0, nullptr);
    if (waiter == nullptr) return 102;
    ExitProcess(static_cast<UINT>(std::atoi(argv[2])));
  }
  if (std::strcmp(action, "spawn") == 0 && argc == 3) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    if (!CreateProcessA(nullptr, argv[2], nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                        &information)) {
      return 103;
    }
    WaitForSingleObject(information.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(information.hProcess, &code);
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
    return static_cast<int>(code);
  }
  if (std::strcmp(action, "leave") == 0 && argc == 3) {
    HANDLE busy = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
          for (;;) Sleep(1);
        },
        nullptr, 0, nullptr);
    if (busy == nullptr) return 102;
    CloseHandle(busy);
    return std::atoi(argv[2]);
  }
  if (std::strcmp(action, "service") == 0 && argc == 3) {
    envService.exitCode = static_cast<DWORD>(std::atoi(argv[2]));
    envService.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char name[] = "EnvService";
    const SERVICE_TABLE_ENTRYA table[] = {{name, EnvServiceMain}, {nullptr, nullptr}};
    const BOOL dispatched = StartServiceCtrlDispatcherA(table);
    CloseHandle(envService.stop);
    return dispatched ? 0 : static_cast<int>(GetLastError());
  }
  return 101;
}

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "Win32EnvProgram", ntctl::ModuleKind::Program,
                                         reinterpret_cast<void*>(EnvMain), nullptr, 0, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
