// Per-process environment, by process.
#include "machine/process_environment.h"

#include <map>
#include <mutex>

#include "machine/console.h"
#include "ntctl/process.h"

namespace machine {
namespace {

struct ProcessEnvironment {
  std::string currentDirectory = kDefaultCurrentDirectory;
  StandardHandles standardHandles;
};

// Entries are keyed by the process's address, so one left behind would pass its values to a later
// process at the same address.
struct EnvironmentTable {
  std::mutex lock;
  std::map<PEPROCESS, ProcessEnvironment> processes;
};

EnvironmentTable& Table() {
  // Built on first use and not deleted, so it can still be used while static objects are being
  // destroyed.
  static auto* table = new EnvironmentTable;
  return *table;
}

// The table's lock is released again before the console is detached.
void ForgetEndedProcess(PEPROCESS process) {
  ForgetProcessEnvironment(process);
  DetachConsole(process);
}

// A process that ends takes what was kept for it along.
[[maybe_unused]] const bool observing = (ntctl::SetProcessEndObserver(ForgetEndedProcess), true);

}  // namespace

std::string CurrentDirectoryOf(PEPROCESS process) {
  std::lock_guard guard(Table().lock);
  // A process without an entry gets one here, filled with the defaults, so reading works before
  // anything was set.
  return Table().processes[process].currentDirectory;
}

void SetCurrentDirectoryOf(PEPROCESS process, std::string directory) {
  std::lock_guard guard(Table().lock);
  Table().processes[process].currentDirectory = std::move(directory);
}

StandardHandles StandardHandlesOf(PEPROCESS process) {
  std::lock_guard guard(Table().lock);
  return Table().processes[process].standardHandles;
}

void SetStandardHandlesOf(PEPROCESS process, const StandardHandles& handles) {
  std::lock_guard guard(Table().lock);
  Table().processes[process].standardHandles = handles;
}

void ForgetProcessEnvironment(PEPROCESS process) {
  std::lock_guard guard(Table().lock);
  // Erasing an absent process does nothing; a later read would start again from the defaults.
  Table().processes.erase(process);
}

}  // namespace machine
