// A machine booted for an end-to-end test: its configuration file with
// overrides laid over it, every line captured into a file of the test's own,
// the boot on the real clock (a driver's start-up pauses in the booting
// thread) and everything after it on the virtual clock. The simulated
// network is in reach; the machine is shut down with the fixture, which
// fails the test for anything left behind.
//
//   testsupport::BootedMachine machine({.overrides = testsupport::LineEntries(2, {"222"})});
//   machine.InSimulation([&] { machine.Line(1).SendUnitData(63, 127, {...}); });
//   machine.Run(100 * kClockMillisecond);
//   auto rows = machine.Capture().Fields({"frame.interface_name"});
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "machine/simulated_world.h"
#include "ntdef.h"
#include "testsupport/capture_check.h"

namespace testsupport {

struct MachineOptions {
  std::string configFile{};  // empty: the project's config/default.reg
  std::string overrides{};   // REGEDIT4 entries, without the header, laid over the file
  bool capture = true;
};

class BootedMachine {
 public:
  explicit BootedMachine(MachineOptions options = {});
  ~BootedMachine();
  BootedMachine(const BootedMachine&) = delete;
  BootedMachine& operator=(const BootedMachine&) = delete;

  // The services that did not start, as "name: why".
  const std::vector<std::string>& NotStarted() const { return notStarted_; }
  // Moves virtual time on, the machine running at each due time.
  void Run(std::int64_t duration);

  // Runs `work` where the simulated world's events run, and returns what it returns.
  template <typename Work>
  auto InSimulation(Work work) -> std::invoke_result_t<Work> {
    if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
      machine::RunInSimulation(work);
    } else {
      std::invoke_result_t<Work> result{};
      machine::RunInSimulation([&] { result = work(); });
      return result;
    }
  }
  // The world; touched only inside InSimulation (or while the machine is idle).
  sim::network::Exchange& Exchange();
  sim::network::LinePort& Line(ULONG number);

  const CaptureFile& Capture() const { return capture_; }
  // Shuts the machine down now; what it left behind. Once only.
  std::vector<std::string> Shutdown();

 private:
  CaptureFile capture_;
  std::vector<std::string> notStarted_;
  bool up_ = false;
};

// A line key of the simulation with its numbers and further values.
std::string LineEntries(ULONG number, const std::vector<std::string>& numbers, const std::string& values = "");
// A far end on `number` as the configuration writes it, e.g. "hold clear-after 5000".
std::string FarEndEntry(const std::string& number, const std::string& script);

}  // namespace testsupport
