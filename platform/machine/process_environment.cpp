// Per-process environment, by process.
#include "machine/process_environment.h"

#include <map>
#include <mutex>

namespace machine {
namespace {

struct ProcessEnvironment {
  std::string currentDirectory = kDefaultCurrentDirectory;
};

struct EnvironmentTable {
  std::mutex lock;
  std::map<PEPROCESS, ProcessEnvironment> processes;
};

EnvironmentTable& Table() {
  static auto* table = new EnvironmentTable;
  return *table;
}

}  // namespace

std::string CurrentDirectoryOf(PEPROCESS process) {
  std::lock_guard guard(Table().lock);
  return Table().processes[process].currentDirectory;
}

void SetCurrentDirectoryOf(PEPROCESS process, std::string directory) {
  std::lock_guard guard(Table().lock);
  Table().processes[process].currentDirectory = std::move(directory);
}

void ForgetProcessEnvironment(PEPROCESS process) {
  std::lock_guard guard(Table().lock);
  Table().processes.erase(process);
}

}  // namespace machine
