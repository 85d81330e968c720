/*
 * Checks that temporary directories are distinct, vanish with what they hold, and are made under
 * TMPDIR.
 */
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(TempDir, EachIsADirectoryOfItsOwnRemovedWithWhatItHolds) {
  std::string kept;
  {
    testsupport::TempDir first;
    testsupport::TempDir second;
    EXPECT_NE(first.Path(), second.Path());
    EXPECT_TRUE(std::filesystem::is_directory(first.Path()));
    std::filesystem::create_directory(first.File("inner"));
    std::ofstream(first.File("inner/capture.pcap")) << "bytes";
    // The path is copied out because the object is gone when the check after the block runs.
    kept = first.Path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept)) << kept;
}

TEST(TempDir, FollowsTmpdir) {
  testsupport::TempDir outer;
  const char* before = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer getenv returned. The variable is put
  // back afterwards so that later tests in the process see the old value.
  const std::string saved = before != nullptr ? before : "";
  setenv("TMPDIR", outer.Path().c_str(), 1);
  {
    testsupport::TempDir inner;
    EXPECT_EQ(std::filesystem::path(inner.Path()).parent_path(), std::filesystem::path(outer.Path()));
  }
  if (before != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
