// Two PCs on one simulated network, each a process of its own: `sorvant
// network` serves two lines on sockets, and two `sorvant` machines, one board
// each, run programs on them. Everything runs in real time; every wait is
// bounded. Line 1 has the number CALLER_NUMBER, line 2 CALLEE_NUMBER.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/capture_check.h"
#include "testsupport/pty_program.h"
#include "testsupport/temp_dir.h"

namespace testsupport {

class TwoMachines {
 public:
  static constexpr char CALLER_NUMBER[] = "4710";
  static constexpr char CALLEE_NUMBER[] = "4711";

  // `program` is the host; both machines start from `machineConfig`, the
  // board on their own line.
  TwoMachines(std::string program, const std::string& machineConfig);
  ~TwoMachines();
  TwoMachines(const TwoMachines&) = delete;
  TwoMachines& operator=(const TwoMachines&) = delete;

  // REGEDIT4 text (its keys and values, without the header) added to the
  // configuration of the machine on `line`, before that machine starts.
  void AddToMachine(int line, const std::string& keysAndValues);

  // Use under ASSERT_NO_FATAL_FAILURE.
  void StartNetwork();
  // Ends the network as a person would, with ^C's signal; its capture is then whole.
  void StopNetwork();
  // `sorvant run PROGRAM ARGUMENTS...` on the machine of `line`.
  std::unique_ptr<PtyProgram> Machine(int line, const std::string& program, const std::vector<std::string>& arguments);

  // The network's Q.931 DISCONNECTs with their causes, "line: cause" by interface.
  std::vector<std::string> Disconnects() const;
  const CaptureFile& Capture() const { return capture_; }

 private:
  std::string Socket(int line) const;
  std::string NetworkConfig() const;
  std::string MachineConfig(int line) const;

  std::string program_;
  TempDir dir_;
  CaptureFile capture_;
  std::optional<PtyProgram> network_;
};

}  // namespace testsupport
