/*
 * Makes a uniquely named directory under TMPDIR, or under /tmp when that is unset or empty, and
 * deletes it with its contents on destruction.
 */
#include "testsupport/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace testsupport {

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sorvant-test-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a zero.
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory from " + pattern + ": " + std::strerror(errno));
  }
  path_ = name.data();
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure there and does not throw out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

}  // namespace testsupport
