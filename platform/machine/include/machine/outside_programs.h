// Programs of the system that are not ours (RUNDLL32, regedit, setup.exe,
// regsvr32, Extract, ...): a name maps to a stand-in, or to the recorder,
// which keeps the command line and answers with a scripted exit code. A
// program started by a name in neither stops the machine, naming it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct OutsideProgramCall {
  std::string Program;  // the name as the table knows it, without path or extension
  std::string CommandLine;
  std::string CurrentDirectory;
};

// A stand-in runs in a process of its own; its result is the exit code.
using OutsideProgramStandIn = std::function<int(const OutsideProgramCall& call)>;

// Names match without regard to case, path or extension ("C:\x\RUNDLL32.EXE"
// is "rundll32"). A later entry for a name replaces the earlier one.
void SetOutsideProgramStandIn(std::string_view name, OutsideProgramStandIn standIn);
void RecordOutsideProgram(std::string_view name, int exitCode);
// Takes every entry and recorded call out.
void ClearOutsidePrograms();

// What the table runs for `name`, or nullopt when the name is in neither.
std::optional<OutsideProgramStandIn> OutsideProgramFor(std::string_view name);
// The calls the recorder answered, in order.
std::vector<OutsideProgramCall> RecordedOutsidePrograms();

}  // namespace machine
