// The debug device "\\.\WYX" and one wrapper per monitor request. Every
// request is a synchronous device control. A wrapper answers 0; a request
// the driver fails prints "DeviceIOControl failed\n", closes the device and
// ends the program with exit code 1 (through the handler the program gives),
// and the wrapper then answers 1 so that its caller stops where it is.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "debuglog/wyx_device.h"
#include "windows.h"

namespace debugmon {

class WyxDevice {
 public:
  using Print = std::function<void(std::string_view)>;
  using EndProgram = std::function<void(int exitCode)>;

  WyxDevice(Print print, EndProgram endProgram) : print_(std::move(print)), endProgram_(std::move(endProgram)) {}
  ~WyxDevice() { Close(); }
  WyxDevice(const WyxDevice&) = delete;
  WyxDevice& operator=(const WyxDevice&) = delete;

  bool Open();
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Close();

  // A refusal is no failure of the request: `driverVersion` holds what the
  // driver returned, which under the platform's rule for a failed buffered
  // request is nothing, so the cell keeps the 0 it was set to.
  bool CheckMonitorVersion(ULONG version, ULONG& driverVersion);
  // False when the driver refuses; the caller reports it.
  bool AttachMonitorBuffer(void* buffer, ULONG size, HANDLE event);

  int GetListOfAllClientDrivers(ULONG entries, ULONG& count, std::vector<ClientDriverEntry>& list);
  int GetMonitoringCategoryArray(ULONG_PTR component, std::vector<MonitoringCategoryEntry>& categories);
  int GetActionFunctionTable(ULONG_PTR component, ULONG entries, ULONG& count,
                             std::vector<ActionFunctionEntry>& actions);
  int SetMonitoringCategory(ULONG_PTR component, ULONG bit, bool on);
  int SetMonitoringMask(ULONG_PTR component, ULONG mask);
  int CallActionFunction(ULONG_PTR component, ULONG actionId, ULONG a, ULONG b, ULONG c);
  int DetachMonitorBuffer();
  int SwapMonitorBuffer();
  int SetAGlobalLevel(ULONG level);
  int SetAGlobalDebugOutput(bool on);
  int SetAClientDebugOutput(ULONG_PTR component, bool on);
  int SetAGlobalClientLevel(ULONG_PTR component, ULONG level);
  int SetCategoryLevel(ULONG_PTR component, ULONG bit, ULONG level);

 private:
  // The request's output length in `returned`; false when it failed.
  bool Control(ULONG code, const void* input, ULONG inputLength, void* output, ULONG outputLength, DWORD& returned);
  // A request whose failure ends the program: 0 or 1 as the wrappers answer.
  int Request(ULONG code, const void* input, ULONG inputLength, void* output = nullptr, ULONG outputLength = 0,
              DWORD* returned = nullptr);

  Print print_;
  EndProgram endProgram_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace debugmon
