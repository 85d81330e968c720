// CNTService: the frame of an NT service. Its program hands the service
// table to the dispatcher (StartService); the service control manager then
// runs ServiceMain, which reports the states and runs OnInit and Run, and
// Handler takes the controls. A derived service overrides the hooks.
#pragma once

#include <string>

#include "windows.h"

namespace debugmon {

class CNTService {
 public:
  // One instance per process: the static entry points find it.
  explicit CNTService(const char* serviceName);
  virtual ~CNTService();
  CNTService(const CNTService&) = delete;
  CNTService& operator=(const CNTService&) = delete;

  // The hooks, in this slot order.
  virtual void Run();
  virtual BOOL OnInit();
  virtual void OnStop();
  virtual void OnInterrogate();
  virtual void OnPause();
  virtual void OnContinue();
  virtual void OnShutdown();
  // TRUE when the code was understood.
  virtual BOOL OnUserControl(DWORD control);

  BOOL IsInstalled();
  // The service for this program with " /s", its event source and `Port`.
  BOOL InstallService(DWORD port);
  BOOL RemoveService();
  // Reports the event with those of the strings that are not null.
  void LogEvent(WORD type, DWORD id, const char* s1 = nullptr, const char* s2 = nullptr, const char* s3 = nullptr);
  // Returns once the service has ended; FALSE when the program was not
  // started as the service.
  BOOL StartService();
  void SetStatus(DWORD state);
  const SERVICE_STATUS& GetStatus() const { return status; }
  // "[name](thread id): " and the message to the debugger output.
  void DebugMsg(const char* format, ...);

  static void ServiceMain(DWORD argc, LPSTR* argv);
  static void Handler(DWORD control);

 protected:
  char serviceName[64] = {};
  volatile BOOL isRunning = FALSE;
  SERVICE_STATUS_HANDLE serviceStatus = nullptr;
  HANDLE eventSource = nullptr;
  SERVICE_STATUS status{};

 private:
  static CNTService* instance;
};

}  // namespace debugmon
