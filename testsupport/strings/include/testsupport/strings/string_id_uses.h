// The string ids a module's code names where it loads a string: the id
// argument of LoadString, CString::LoadString, AfxMessageBox,
// SetRegistryKey and the captions of property sheets and pages, written as a
// number or as a constant the module's sources define (#define, const or
// constexpr). An id the code computes (a code that is its own string id) is
// not named and is not counted.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct StringIdUse {
  unsigned id;
  std::string where;  // "file.cpp:57"
};

struct SourceFile {
  std::string name;
  std::string text;
};

// The uses in `files`, constants resolved across all of them; a name that
// two files define differently is not resolved.
std::vector<StringIdUse> StringIdUsesIn(const std::vector<SourceFile>& files);

// The .cpp and .h files of the folders, without tests and fuzz targets.
std::vector<SourceFile> ModuleSources(const std::vector<std::string>& folders);

}  // namespace testsupport
