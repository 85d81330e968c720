// The monitor as the NT service "Wyxmon": the driver, the client drivers
// and TELNET on the port of its service key, no console.
#pragma once

#include <memory>

#include "monitor_program.h"
#include "service/nt_service.h"

namespace debugmon {

class MonitorService : public CNTService {
 public:
  explicit MonitorService(const MonitorSettings& settings);
  ~MonitorService() override;

  void Run() override;
  BOOL OnInit() override;
  void OnStop() override;
  BOOL OnUserControl(DWORD control) override;

  // 0, or 1 when a driver request failed.
  int ExitCode() const { return exitCode_; }

 private:
  // A failed driver request: the service reports its stop with the code
  // before the program ends.
  void EndOnFailure(int exitCode);

  MonitorSettings settings_;
  std::unique_ptr<MonitorProgram> program_;
  volatile int exitCode_ = 0;
};

}  // namespace debugmon
