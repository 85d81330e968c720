// The registry's text form, as the platform's registry editor writes it in
// its REGEDIT4 format: a configuration can be written by hand, seeded by a
// test and read back.
#pragma once

#include <string>
#include <string_view>

#include "registry/store.h"

namespace registry {

struct LoadResult {
  bool ok = true;
  int line = 0;  // 1-based line of the fault
  std::string message;
};

// Applies a REGEDIT4 file (UTF-8 text) to the store. A file with any fault is
// refused whole, naming the first faulty line, and the store is left as it was.
LoadResult LoadRegedit4(Store& store, std::string_view text);

// The whole registry in canonical form: keys in tree order with subkeys
// sorted as they enumerate, values in creation order. Loading the result
// into an empty store and saving again gives the same bytes.
std::string SaveRegedit4(const Store& store);

// One key and its subtree in the same form. `path` is a kernel path
// ("\Registry\Machine\...") or a file-form one ("HKEY_LOCAL_MACHINE\...").
Result ExportRegedit4(const Store& store, std::string_view path, std::string& text);

}  // namespace registry
