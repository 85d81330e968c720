/*
 * Holds the process's one registry store, made on first use, and loads REGEDIT4 text into it or
 * empties it. A file is read to its end before parsing starts, so a read error leaves the store as
 * it was.
 */
#include "ntctl/machine_registry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ntctl/fatal.h"

namespace ntctl {

registry::Store& MachineRegistry() {
  // Never destroyed: threads and handles may still use it while the process
  // ends.
  static registry::Store* store = new registry::Store;
  return *store;
}

registry::LoadResult LoadMachineRegistry(std::string_view text) {
  return registry::LoadRegedit4(MachineRegistry(), text);
}

registry::LoadResult LoadMachineRegistryFile(const std::string& path) {
  const auto cannotRead = [&path](int error) {
    return registry::LoadResult{false, 0, "cannot read " + path + ": " + std::strerror(error)};
  };
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return cannotRead(errno);
  // A directory opens but does not read: the read's error counts as much as
  // the open's, or the file would pass as empty text.
  std::string text;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  // Saved now because fclose may change errno.
  const int readError = errno;
  std::fclose(file);
  if (failed) return cannotRead(readError);
  return LoadMachineRegistry(text);
}

// Deletions are gathered first and applied together, so the indexes used to enumerate do not shift
// under the loops. The roots stay; only their values and subkeys go.
void ClearMachineRegistry() {
  registry::Store& store = MachineRegistry();
  std::vector<registry::Change> changes;
  for (std::u16string_view rootPath : {u"\\Registry\\Machine", u"\\Registry\\User"}) {
    registry::KeyHandle root;
    // A root that does not open has nothing to clear.
    if (store.OpenKey(rootPath, root) != registry::Result::Ok) continue;
    registry::Value value;
    for (std::size_t i = 0; store.EnumerateValue(root, i, value) == registry::Result::Ok; ++i) {
      changes.push_back({registry::Change::Kind::DeleteValue, std::u16string(rootPath), value});
    }
    std::u16string name;
    for (std::size_t i = 0; store.EnumerateKey(root, i, name) == registry::Result::Ok; ++i) {
      changes.push_back({registry::Change::Kind::DeleteTree, std::u16string(rootPath) + u"\\" + name, {}});
    }
  }
  // Clearing the User root also deletes the current user's key, so this must come last to put it
  // back.
  changes.push_back(
      {registry::Change::Kind::CreateKey, u"\\Registry\\User\\" + store.Settings().currentUser, {}});
  const registry::Result result = store.ApplyChanges(changes);
  NT_ASSERT_MSG(result == registry::Result::Ok, "clearing the machine's registry gave %s",
                registry::ResultName(result));
}

}  // namespace ntctl
