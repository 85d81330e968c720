// A directory of the test's own for the files it writes. ctest runs the
// tests in parallel processes, so no two may share a file name.
#pragma once

#include <string>

namespace testsupport {

// Made with mkdtemp under $TMPDIR (else /tmp) and removed with everything in
// it when the object goes. A directory that cannot be made throws: no test
// that writes a file can go on without one.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of `name` inside the directory.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace testsupport
