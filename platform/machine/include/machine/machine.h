// The machine: built from a registry configuration, booted by starting its
// boot drivers in order, running programs, and shut down so that nothing a
// driver or program held is left behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "machine/service_table.h"
#include "registry/regedit4.h"

namespace machine {

// Loads the configuration into the machine's registry; a faulty file is
// refused with its line and leaves the registry as it was.
registry::LoadResult LoadMachineConfiguration(const std::string& registryFile);

struct BootRecord {
  std::u16string Service;
  StartResult Result;
};

// The event logged for a rename or delete left for the boot that could not
// be carried out.
inline constexpr ULONG kEventPendingFileOperationFailed = 9001;

// Carries out the file renames and deletes left for this boot, then builds
// the simulated world of the configuration (boards, lines, the PC
// Card driver), then starts every boot driver in boot order. A failing start
// is recorded and the boot goes on.
std::vector<BootRecord> BootMachine();

// Runs the program module `name` in a process of its own: main(argc, argv)
// on a program thread, argv[0] being the name. Returns its exit code once the
// program has ended and its DLLs have detached; -1 with `error` set when the
// program cannot be loaded.
int RunProgram(std::string_view name, const std::vector<std::string>& args, std::string& error);

// Ends the own-process services (shutdown control, then their processes),
// sends IRP_MJ_SHUTDOWN, unloads the drivers in reverse start order, takes
// the simulated world down and names everything left over: devices, links,
// threads still running, ended threads whose objects are still referenced,
// DPCs still queued, timers still set, and pool blocks by tag.
std::vector<std::string> ShutdownMachine();

}  // namespace machine
