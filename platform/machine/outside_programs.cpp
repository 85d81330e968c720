// The outside-program table and its recorder.
#include "machine/outside_programs.h"

#include <map>
#include <mutex>

#include "machine/module_loader.h"

namespace machine {
namespace {

struct OutsideTable {
  std::mutex lock;
  std::map<std::string, OutsideProgramStandIn> entries;  // by module key
  std::vector<OutsideProgramCall> recorded;
};

OutsideTable& Table() {
  static auto* table = new OutsideTable;
  return *table;
}

}  // namespace

void SetOutsideProgramStandIn(std::string_view name, OutsideProgramStandIn standIn) {
  std::lock_guard guard(Table().lock);
  Table().entries[ModuleKey(name)] = std::move(standIn);
}

void RecordOutsideProgram(std::string_view name, int exitCode) {
  SetOutsideProgramStandIn(name, [exitCode](const OutsideProgramCall& call) {
    std::lock_guard guard(Table().lock);
    Table().recorded.push_back(call);
    return exitCode;
  });
}

void ClearOutsidePrograms() {
  std::lock_guard guard(Table().lock);
  Table().entries.clear();
  Table().recorded.clear();
}

// Returns a copy, which the caller can run after the lock is released and even after the table is
// cleared.
std::optional<OutsideProgramStandIn> OutsideProgramFor(std::string_view name) {
  std::lock_guard guard(Table().lock);
  auto found = Table().entries.find(ModuleKey(name));
  if (found == Table().entries.end()) return std::nullopt;
  return found->second;
}

std::vector<OutsideProgramCall> RecordedOutsidePrograms() {
  std::lock_guard guard(Table().lock);
  return Table().recorded;
}

}  // namespace machine
