// Machine start and shutdown.
#include "machine/machine.h"

#include <cstdio>

#include "machine/event_log.h"
#include "machine/file_system.h"
#include "machine/process_modules.h"
#include "machine/programs.h"
#include "machine/module_loader.h"
#include "machine/own_process_services.h"
#include "machine/simulated_world.h"
#include "machine/text_conversion.h"
#include "nt/ke.h"
#include "nt/ob.h"
#include "ntctl/clock.h"
#include "ntctl/io_machine.h"
#include "ntctl/kernel_activity.h"
#include "ntctl/machine_registry.h"
#include "ntctl/pool.h"
#include "ntctl/process.h"

namespace machine {
namespace {

// Pool tags the platform's own objects carry, named as the shutdown check
// reports them.
struct TagName {
  const char* tag;
  const char* what;
};
constexpr TagName kPlatformTags[] = {
    {"Devi", "device object"},       {"Driv", "driver object"}, {"Mdl ", "MDL"},
    {"Intr", "connected interrupt"}, {"Irp ", "IRP"},           {"IoBf", "I/O system buffer"},
    {"Thre", "thread object"},
};

std::string TagLeftover(const ntctl::PoolTagUsage& usage) {
  const std::string text = ntctl::PoolTagText(usage.tag);
  std::string what = "pool tag \"" + text + "\"";
  for (const TagName& name : kPlatformTags) {
    if (text == name.tag) what = std::string(name.what) + " (pool tag \"" + text + "\")";
  }
  char counts[64];
  std::snprintf(counts, sizeof counts, ": %zu bytes in %zu blocks", usage.bytes, usage.blocks);
  return what + counts;
}

// A DPC or timer left behind: its routine would run in a driver that is gone.
std::string PendingLeftover(const char* what, const ntctl::PendingCall& call, const char* state) {
  char text[128];
  if (call.Routine != nullptr) {
    std::snprintf(text, sizeof text, "%s %p (routine %p) still %s", what, call.Object, call.Routine, state);
  } else {
    std::snprintf(text, sizeof text, "%s %p still %s", what, call.Object, state);
  }
  return text;
}

}  // namespace

registry::LoadResult LoadMachineConfiguration(const std::string& registryFile) {
  return ntctl::LoadMachineRegistryFile(registryFile);
}

std::vector<BootRecord> BootMachine() {
  // Renames and deletes left for this boot happen before any driver loads,
  // so that a replaced driver file is the one that starts.
  for (const std::string& failure : CarryOutPendingFileOperations()) {
    WriteEventLog("Session Manager", EVENTLOG_WARNING_TYPE, kEventPendingFileOperationFailed, failure);
  }
  // The hardware is there before any driver looks for it.
  BuildSimulatedWorld();
  std::vector<BootRecord> records;
  for (const ServiceEntry& entry : BootOrder(ReadServiceEntries(), ReadServiceGroupOrder())) {
    records.push_back({entry.Name, StartDriverService(entry.Name)});
  }
  return records;
}

int RunProgram(std::string_view name, const std::vector<std::string>& args, std::string& error) {
  ProgramLaunch launch;
  launch.name = std::string(name);
  launch.arguments = args;
  std::shared_ptr<ProgramRun> run = StartProgram(launch, error);
  return run != nullptr ? WaitForProgram(*run) : -1;
}

std::vector<std::string> ShutdownMachine() {
  // Service programs end before the drivers they use go.
  StopOwnProcessServices();
  // The threads that end programs finish, dropping what they held.
  ntctl::RunUntilIdle();
  ntctl::SendShutdownNotifications();
  StopAllDriverServices();
  TearDownSimulatedWorld();
  std::vector<std::string> leftovers;
  for (const ntctl::NamespaceEntry& entry : ntctl::ListNamespace()) {
    leftovers.push_back((entry.Device != nullptr ? "device " : "link ") + Narrow(entry.Name) + " left behind");
  }
  for (const std::string& name : ntctl::LiveThreadNames()) leftovers.push_back("thread " + name + " still running");
  for (const std::string& name : ntctl::EndedThreadsStillReferenced()) {
    leftovers.push_back("thread " + name + " ended but its object is still referenced");
  }
  for (const ntctl::PendingCall& dpc : ntctl::QueuedDpcs()) {
    leftovers.push_back(PendingLeftover("DPC", dpc, "queued"));
  }
  for (const ntctl::PendingCall& timer : ntctl::SetTimers()) {
    leftovers.push_back(PendingLeftover("timer", timer, "set"));
  }
  // The stand-in's own threads take no pool; every thread object counted
  // here is one named above.
  for (const ntctl::PoolTagUsage& usage : ntctl::PoolTagsOutstanding()) leftovers.push_back(TagLeftover(usage));
  return leftovers;
}

}  // namespace machine
